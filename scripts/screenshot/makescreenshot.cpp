// Makes the README's picture of the main window: paints a tiny street dataset, writes its
// annotation files (shapes of every kind) and label file with the program's own writers, loads
// it into a real MainWindow at the default size and saves the grabbed window as PNG.
//
// Usage: vellumark_screenshot OUTPUT.png

#include "ui/theme.h"
#include "mainwindow/mainwindow.h"
#include "model/imageannotations.h"
#include "model/labelconfig.h"
#include "model/labelpalette.h"
#include "model/vocxml.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Size of the painted pictures and of the records written for them. paintStreet and streetShapes
// use absolute coordinates within this 960 by 640 frame, so a new size means reworking both.
constexpr int kWidth = 960;
constexpr int kHeight = 640;

// body is the hull alone. The cabin starts 0.45 of its height above it and is 0.55 high, so it
// sinks a tenth into the hull and leaves no gap. The wheels are centred on the bottom edge. The
// hull at y 420, 80 high, is thus painted from 384 down to 522.4, and the box in streetShapes, 376
// to 524, allows for that.
void paintCar(QPainter &p, const QRectF &body, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(body, 14, 14);
    p.setBrush(colour.lighter(130));
    p.drawRoundedRect(QRectF(body.left() + body.width() * 0.2, body.top() - body.height() * 0.45,
                          body.width() * 0.55, body.height() * 0.55),
        12, 12);
    p.setBrush(QColor(25, 25, 28));
    const double r = body.height() * 0.28;
    p.drawEllipse(QPointF(body.left() + body.width() * 0.22, body.bottom()), r, r);
    p.drawEllipse(QPointF(body.right() - body.width() * 0.22, body.bottom()), r, r);
}

// A street at dusk: sky, houses, a road with a lane mark, two cars, a walker and a sign.
QImage paintStreet(int variant)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 360);
    sky.setColorAt(0, QColor(58, 82, 130));
    sky.setColorAt(1, QColor(196, 150, 120));
    // A new QImage holds undefined pixels, so this first fill has to cover the whole picture.
    p.fillRect(image.rect(), sky);
    p.fillRect(QRect(0, 300, kWidth, 90), QColor(90, 96, 110));
    // House tops vary between y 141 and 210, and with a height of 200 their feet end between 341
    // and 410. The road is painted afterwards from 390 down and covers the feet that reach below
    // its edge.
    for (int i = 0; i < 6; ++i)
        p.fillRect(QRect(20 + i * 160, 210 - (i * 37 + variant * 23) % 70, 130, 200),
            QColor(120 + (i * 23) % 60, 100 + (i * 41) % 50, 96 + (i * 17) % 40));
    p.fillRect(QRect(0, 390, kWidth, 250), QColor(62, 64, 70));
    p.setPen(QPen(QColor(235, 225, 170), 8, Qt::DashLine));
    p.drawLine(QPointF(0, 520), QPointF(kWidth, 500));
    // The red car moves 40 pixels right per variant and the blue one 30 left. streetShapes repeats
    // the same steps, so change them together or the shapes slide off the cars.
    paintCar(p, QRectF(90 + variant * 40, 420, 260, 80), QColor(176, 48, 48));
    paintCar(p, QRectF(600 - variant * 30, 440, 230, 70), QColor(48, 96, 168));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 44));
    p.drawEllipse(QPointF(480, 318), 14, 14);
    p.drawRoundedRect(QRectF(468, 334, 24, 70), 8, 8);
    p.setBrush(QColor(230, 180, 40));
    p.drawRect(QRectF(826, 250, 14, 150));
    p.drawPolygon(
        QPolygonF({QPointF(833, 200), QPointF(868, 235), QPointF(833, 270), QPointF(798, 235)}));
    return image;
}

// The points mean different things by type: the box has two opposite corners, the ellipse a centre
// followed by its two radii, the rotated box four corners. The sign's corners lie 45 pixels from
// (833, 235), 10 outside the painted diamond, and agree with the 45 degrees given after them.
QList<BoxAnnotation> streetShapes(int variant)
{
    const double shift = variant * 40;
    QList<BoxAnnotation> shapes = {
        BoxAnnotation {QStringLiteral("car"), ShapeType::BBox,
            {QPointF(82 + shift, 376), QPointF(358 + shift, 524)}},
        BoxAnnotation {QStringLiteral("car"), ShapeType::Cuboid,
            {QPointF(592 - variant * 30, 404), QPointF(830 - variant * 30, 404),
                QPointF(830 - variant * 30, 512), QPointF(592 - variant * 30, 512),
                QPointF(622 - variant * 30, 384), QPointF(852 - variant * 30, 384),
                QPointF(852 - variant * 30, 486), QPointF(622 - variant * 30, 486)}},
        BoxAnnotation {
            QStringLiteral("lane"), ShapeType::Line, {QPointF(20, 519), QPointF(560, 508)}},
        BoxAnnotation {QStringLiteral("sign"), ShapeType::RotatedBox,
            {QPointF(833, 190), QPointF(878, 235), QPointF(833, 280), QPointF(788, 235)}, true, 45},
        BoxAnnotation {QStringLiteral("head"), ShapeType::KeyPoint, {QPointF(480, 318)}},
        BoxAnnotation {QStringLiteral("foot"), ShapeType::KeyPoint, {QPointF(480, 402)}, false},
        BoxAnnotation {QStringLiteral("wheel"), ShapeType::Ellipse,
            {QPointF(147 + shift, 500), QPointF(26, 26)}},
        BoxAnnotation {QStringLiteral("building"), ShapeType::Polygon,
            {QPointF(20, 210), QPointF(150, 210), QPointF(150, 300), QPointF(20, 300)}},
    };
    return shapes;
}

// Writes the dataset into root/images and root/annotations; false when a file failed.
bool writeDataset(const QString &root)
{
    const QString images = root + QStringLiteral("/images");
    const QString annotations = root + QStringLiteral("/annotations");
    if (!QDir().mkpath(images) || !QDir().mkpath(annotations))
        return false;
    const QStringList names = {QStringLiteral("street_01.png"), QStringLiteral("street_02.png"),
        QStringLiteral("street_03.png"), QStringLiteral("street_04.png")};
    for (int i = 0; i < names.size(); ++i) {
        ImageAnnotations record;
        record.imagePath = images + QLatin1Char('/') + names[i];
        // completeBaseName drops the last suffix, so street_01.png is paired with street_01.xml.
        record.xmlPath = annotations + QLatin1Char('/') + QFileInfo(names[i]).completeBaseName()
            + QStringLiteral(".xml");
        record.width = kWidth;
        record.height = kHeight;
        if (!paintStreet(i).save(record.imagePath))
            return false;
        if (i == 3)
            continue; // one image still to be labelled
        record.boxes = streetShapes(i);
        if (!VocXml::save(record, QStringLiteral("images")))
            return false;
    }
    // Has to name the labels streetShapes uses. The colour index is the list's size before the
    // append, so car gets 0, lane 1 and so on.
    QList<LabelDef> labels;
    for (const char *name : {"car", "lane", "sign", "head", "foot", "wheel", "building"})
        labels.append({QString::fromLatin1(name), labelPalette(int(labels.size()))});
    return LabelConfig::write(annotations + QLatin1Char('/') + LabelConfig::fileName(), labels);
}

void waitForScan(const MainWindow &window)
{
    QElapsedTimer clock;
    clock.start();
    // Waits at least 300 ms even if isScanning is already false, and at most 10 s. A scan done
    // after 120 ms ends the loop at 300, one done after 2 s ends it then. Handling events
    // meanwhile lets queued signals and repaints through.
    while ((window.isScanning() || clock.elapsed() < 300) && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Checked after QApplication is built, because it removes the options it knows, such as
    // -platform, from argc.
    if (argc != 2) {
        std::fprintf(stderr, "usage: vellumark_screenshot OUTPUT.png\n");
        return 2;
    }
    MainWindow::configureImageReading();
    Theme::install(app);
    // Deletes the dataset when main returns. Declared before the window, it outlives it, so the
    // files exist for as long as the window does.
    QTemporaryDir root;
    if (!root.isValid() || !writeDataset(root.path())) {
        std::fprintf(stderr, "could not write the sample dataset\n");
        return 1;
    }
    MainWindow window;
    // Away from every button, so none is drawn hovered.
    QCursor::setPos(1270, 795);
    window.show();
    window.loadDataset(
        root.path() + QStringLiteral("/images"), root.path() + QStringLiteral("/annotations"));
    waitForScan(window);
    window.onAnnotationSelected(0);
    window.onCanvasSelectionChanged(0);
    // Lets updates queued by the two selection calls run before the window is grabbed.
    QApplication::processEvents();
    // The format is given outright, so the file is a PNG whatever its suffix.
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "could not save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
