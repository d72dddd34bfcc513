#pragma once

#include <QByteArray>

// What the benchmarks that load folders write as each image's annotation file.
namespace BenchAnnotations {

// Five objects per file as a labelling tool writes them, one with VOC body parts, so that the
// scan has to step over geometry and nested names.
inline QByteArray annotationXml(int index)
{
    static const char *const labels[] = {"car", "person", "bicycle", "traffic light", "dog"};
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<annotation>\n"
                     "  <folder>images</folder>\n  <filename>img.png</filename>\n"
                     "  <size>\n    <width>1920</width>\n    <height>1080</height>\n"
                     "    <depth>3</depth>\n  </size>\n";
    for (int i = 0; i < 5; ++i) {
        xml += "  <object>\n    <name>" + QByteArray(labels[(index + i) % 5])
            + "</name>\n    <type>bbox</type>\n    <bndbox>\n      <xmin>"
            + QByteArray::number(10 + i)
            + "</xmin>\n      <ymin>20</ymin>\n"
              "      <xmax>300</xmax>\n      <ymax>200</ymax>\n    </bndbox>\n";
        if (i == 1)
            xml += "    <part>\n      <name>head</name>\n      <bndbox><xmin>1</xmin><ymin>1"
                   "</ymin><xmax>5</xmax><ymax>5</ymax></bndbox>\n    </part>\n";
        xml += "  </object>\n";
    }
    return xml + "</annotation>\n";
}

} // namespace BenchAnnotations
