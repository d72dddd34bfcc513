/*
 * Drives a label list through loads, scans, imports, edits, renames and saves, and checks the
 * names, colours, class numbers and file bytes that result. Qt Test calls init() before each test
 * and each data row, so a run starts with an empty temporary folder, and a test builds its own
 * LabelSet objects. A _data method fills the table that the test of the same name fetches from,
 * one run per row. The helpers turn sets and palettes into string lists, so that a comparison
 * covers order as well as content. The last test goes through ExportImport's dataset calls instead
 * of a set.
 */
#include "exchange/classnames.h"
#include "exchange/dataset.h"
#include "model/filelimits.h"
#include "model/labelconfig.h"
#include "model/labelpalette.h"
#include "model/labelset.h"
#include "support/testdata.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// QColor::name() gives "#rrggbb" without alpha, so a half-transparent red and a solid one compare
// as equal here.
QStringList colorsOf(const QList<LabelDef> &labels)
{
    QStringList colors;
    for (const LabelDef &label : labels)
        colors.append(label.color.name());
    return colors;
}

// The colours expected when each label took the palette entry of its own position: a count of 3
// gives entries 0, 1 and 2.
QStringList paletteNames(int count)
{
    QStringList colors;
    for (int i = 0; i < count; ++i)
        colors.append(labelPalette(i).name());
    return colors;
}

// A set holding exactly names, with palette colours, as a dataset's scan leaves it.
LabelSet setOf(const QStringList &names)
{
    // A new set starts with the default label standing in, which gives way to the first accepted
    // name; names[0] therefore ends at index 0. If all names are refused, the set still holds
    // "object".
    LabelSet set;
    set.mergeFound(names);
    return set;
}

} // namespace

// The label list's rules, apart from any window: what a name may hold, what a load, a scan, an
// import and the editor make of the list, and how the label file is written.
class TestLabelSet : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void normalizedName_data();
    void normalizedName();
    void loadFile_data();
    void loadFile();
    void loadReplacesEarlierDataset();
    void mergeFound_data();
    void mergeFound();
    void importKeepsDefaultAndColours();
    void defaultKeptOnceUsedOrSaved_data();
    void defaultKeptOnceUsedOrSaved();
    void paletteByPosition();
    void replaceFromEditor_data();
    void replaceFromEditor();
    void renamed_data();
    void renamed();
    void removed_data();
    void removed();
    void reopenKeepsClassNumbers();
    void annotationNamesJoin();
    void saveWithoutDataset();
    void fileBytes();
    void keypointTemplateKept();
    void labelLockKept();
    void protectedFileNotReplaced();
    void damagedFileKeptAsideOnce();
    void damagedFileNotWrittenWithoutCopy();
    void commandLineStoreKeepsDamagedFileAside();

private:
    // Only builds the path; a test that wants the file there writes it first, and one that does
    // not gets the missing-file case.
    QString labelFile() const { return m_dir->filePath(LabelConfig::fileName()); }
    // Replaced by init(), which also deletes the previous folder with its contents. Paths from
    // labelFile() hold only for the current run.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLabelSet::init()
{
    // A label file left by one row would change what the next one loads, so the folder is never
    // reused. If the check below fails, Qt Test skips the test itself.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestLabelSet::normalizedName_data()
{
    // An empty expected name means refused. White space at the ends is removed before the
    // characters are judged: "\t truck \r\n" passes as "truck", while the same kind of character
    // inside "a\tb" refuses the whole name.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "car"
                           << "car";
    QTest::newRow("padded") << "  padded  "
                            << "padded";
    QTest::newRow("tabs and line ends around") << "\t truck \r\n"
                                               << "truck";
    QTest::newRow("inner spaces kept") << "traffic  light"
                                       << "traffic  light";
    QTest::newRow("letters of any script")
        << QString::fromUtf8("Straße 道") << QString::fromUtf8("Straße 道");
    QTest::newRow("blank") << "   "
                           << "";
    QTest::newRow("control characters") << QString::fromUtf8("\x01\x02") << "";
    // DEL is a control character but not white space, so trimming leaves it at the end and the
    // name is refused, not shortened to "car".
    QTest::newRow("control character inside") << "car\x7f"
                                              << "";
    QTest::newRow("CR LF inside") << "two\r\nlines"
                                  << "";
    QTest::newRow("tab inside") << "a\tb"
                                << "";
    // U+2028 is a line separator and not a control character in Unicode, so a test for control
    // characters alone would let it pass.
    QTest::newRow("line separator") << QString::fromUtf8("a\u2028b") << "";
    // The limit is inclusive: a name of exactly kMaxLabelLength characters is kept whole, and one
    // character more is refused, not cut.
    QTest::newRow("at the length limit")
        << QString(FileLimits::kMaxLabelLength, u'x') << QString(FileLimits::kMaxLabelLength, u'x');
    QTest::newRow("over the length limit") << QString(FileLimits::kMaxLabelLength + 1, u'x') << "";
}

void TestLabelSet::normalizedName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(LabelSet::normalizedName(name), expected);
    // Every way in takes the same rule.
    LabelSet set = setOf({QStringLiteral("first")});
    // "first" is already in the set, so the default label plays no part and the count is about
    // this name alone. For a refused name, expected is empty, and the next line also checks that
    // no empty label got in.
    QCOMPARE(set.add(QStringList {name}), expected.isEmpty() ? 0 : 1);
    QCOMPARE(set.contains(expected), !expected.isEmpty());
}

void TestLabelSet::loadFile_data()
{
    using S = LabelConfig::FileStatus;
    // A bad entry costs only itself and leaves the status Valid; Damaged is for a document that
    // does not parse or is not an array. Either way the set ends with at least one label.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("colors");
    QTest::addColumn<S>("status");

    // What a load leaves when it finds no usable label: the default label in its own colour.
    const QStringList standIn {"object"};
    const QStringList standInColor {"#00dcdc"};
    // An unreadable colour drops the entry; it is not replaced by a palette colour, so "car" is
    // missing from the result.
    QTest::newRow("colour that is no colour")
        << QByteArray(R"([{"name":"car","color":"blurple"},{"name":"bus","color":"#112233"}])")
        << QStringList {"bus"} << QStringList {"#112233"} << S::Valid;
    // A number as a name counts as no name. The short form "#abc" doubles each digit and comes out
    // as "#aabbcc".
    QTest::newRow("empty or missing name")
        << QByteArray(R"([{"name":"","color":"#112233"},{"color":"#112233"},
                              {"name":7,"color":"#112233"},{"name":"van","color":"#abc"}])")
        << QStringList {"van"} << QStringList {"#aabbcc"} << S::Valid;
    QTest::newRow("first of a name wins")
        << QByteArray(R"([{"name":"car","color":"#ff0000"},{"name":"car","color":"#00ff00"}])")
        << QStringList {"car"} << QStringList {"#ff0000"} << S::Valid;
    // Names differ by case, so "object" and "Object" are two labels. The file's red replaces the
    // default's own #00dcdc, and the colour word "red" reads as #ff0000.
    QTest::newRow("the file's colour for the default label")
        << QByteArray(R"([{"name":"object","color":"#ff0000"},{"name":"Object","color":"red"}])")
        << QStringList {"object", "Object"} << QStringList {"#ff0000", "#ff0000"} << S::Valid;
    // Duplicates are found after trimming: "  padded  " becomes "padded" and takes the name, so
    // the later plain entry with #222222 is dropped.
    QTest::newRow("names trimmed, first of a name wins")
        << QByteArray(R"([{"name":"  padded  ","color":"#111111"},
                              {"name":"padded","color":"#222222"},{"name":"bus","color":"#333333"}])")
        << QStringList {"padded", "bus"} << QStringList {"#111111", "#333333"} << S::Valid;
    QTest::newRow("refused names left out")
        << QByteArray(R"([{"name":"\u0001\u0002","color":"#111111"},
                              {"name":"two\r\nlines","color":"#222222"},
                              {"name":"ok","color":"#333333"}])")
        << QStringList {"ok"} << QStringList {"#333333"} << S::Valid;
    // Qt reads eight hex digits as alpha first, so "#80ff0000" is red with alpha 0x80 and shows
    // here as "#ff0000".
    QTest::newRow("elements that are not objects")
        << QByteArray(R"([1, "car", null, {"name":"car","color":"#80ff0000"}])")
        << QStringList {"car"} << QStringList {"#ff0000"} << S::Valid;
    // An empty array is a well-formed file, so the default stands in while the status stays Valid.
    // The status cannot be derived from the number of labels read.
    QTest::newRow("empty array") << QByteArray("[]") << standIn << standInColor << S::Valid;
    QTest::newRow("not an array") << QByteArray(R"({"name":"car","color":"#ff0000"})") << standIn
                                  << standInColor << S::Damaged;
    QTest::newRow("not json") << QByteArray("[{\"name\":\"car\",") << standIn << standInColor
                              << S::Damaged;
    QTest::newRow("no file") << QByteArray() << standIn << standInColor << S::Missing;
}

void TestLabelSet::loadFile()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, names);
    QFETCH(QStringList, colors);
    QFETCH(LabelConfig::FileStatus, status);
    // The "no file" row must not write its empty bytes: a file of zero length is a different case
    // from a missing one.
    if (status != LabelConfig::FileStatus::Missing)
        QVERIFY(TestData::writeFile(labelFile(), json));
    LabelSet set;
    QCOMPARE(set.load(m_dir->path()).status, status);
    QCOMPARE(set.names(), names);
    QCOMPARE(colorsOf(set.list()), colors);
    // The set remembers the damage after load() returns, because save() depends on it to decide
    // whether the old file must first be copied.
    QCOMPARE(set.isDamaged(), status == LabelConfig::FileStatus::Damaged);
    QCOMPARE(set.filePath(), labelFile());
}

// Reopening, or opening a fresh folder, never brings back labels the dataset does not have.
void TestLabelSet::loadReplacesEarlierDataset()
{
    // "cat" and "dog" exist only in memory. The load must drop them, not merge the file's "car"
    // into them.
    LabelSet set;
    set.mergeFound({QStringLiteral("cat"), QStringLiteral("dog")});
    QCOMPARE(set.names(), (QStringList {"cat", "dog"}));
    QVERIFY(TestData::writeFile(labelFile(), R"([{"name":"car","color":"#112233"}])"));
    set.load(m_dir->path());
    QCOMPARE(set.names(), QStringList {"car"});

    // This folder has no label file, so the set goes back to the default label instead of keeping
    // "car" from the dataset before.
    QTemporaryDir fresh;
    set.load(fresh.path());
    QCOMPARE(set.names(), QStringList {"object"});
}

void TestLabelSet::mergeFound_data()
{
    QTest::addColumn<QList<QStringList>>("found");
    QTest::addColumn<QStringList>("names");

    // Each list is one annotation file's names, in file order.
    QTest::newRow("the default gives way to the dataset's own")
        << QList<QStringList> {{"car", "bus"}} << QStringList {"car", "bus"};
    QTest::newRow("a found default label stays")
        << QList<QStringList> {{"object"}, {"car"}} << QStringList {"object", "car"};
    QTest::newRow("duplicates across files, exact case") << QList<QStringList> {
        {"car", "Car", "car"}, {"bus", "car"}} << QStringList {"car", "Car", "bus"};
    QTest::newRow("padded and plain are one name")
        << QList<QStringList> {{" car ", "car"}, {"car  "}} << QStringList {"car"};
    // A refused name is not a found one, so a scan that brings only such names does not push the
    // default out.
    QTest::newRow("refused names only: the default stays")
        << QList<QStringList> {{"", "\x01"}, {"a\nb"}} << QStringList {"object"};
    QTest::newRow("refused names between others")
        << QList<QStringList> {{"\x02", "van"}} << QStringList {"van"};
}

void TestLabelSet::mergeFound()
{
    QFETCH(QList<QStringList>, found);
    QFETCH(QStringList, names);
    LabelSet set;
    // One call per file, since the state between calls matters: the default may give way only
    // once, and later names must append.
    for (const QStringList &file : found)
        set.mergeFound(file);
    QCOMPARE(set.names(), names);
    // Colours go by final position. When the default gives way, "car" gets palette entry 0, not 1,
    // and a refused name before "van" uses up no entry.
    QCOMPARE(colorsOf(set.list()), paletteNames(int(names.size())));
    // A label's position is its class number, so the lookup by name has to agree with the order of
    // the list.
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(set.indexOf(names[i]), i);
}

// Names an import brings join the list as they come; the default label the user may have
// drawn with meanwhile stays, and colours an import chose are kept.
void TestLabelSet::importKeepsDefaultAndColours()
{
    LabelSet set;
    // Three entries, one added: "car" is new, "object" is already there and keeps its #00dcdc
    // instead of the red, and " car" trims to a name just taken, so its invalid colour is never
    // used.
    QCOMPARE(set.add(QList<LabelDef> {{QStringLiteral("car"), QColor(0x12, 0x34, 0x56)},
                 {QStringLiteral("object"), QColor(Qt::red)}, {QStringLiteral(" car"), QColor()}}),
        1);
    QCOMPARE(set.names(), (QStringList {"object", "car"}));
    QCOMPARE(colorsOf(set.list()), (QStringList {"#00dcdc", "#123456"}));
    // No longer standing in: later scans append after it.
    set.mergeFound({QStringLiteral("bus")});
    QCOMPARE(set.names(), (QStringList {"object", "car", "bus"}));
}

void TestLabelSet::defaultKeptOnceUsedOrSaved_data()
{
    QTest::addColumn<bool>("used");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("neither: gives way") << false << false << QStringList {"car"};
    QTest::newRow("a shape carries it") << true << false << QStringList {"object", "car"};
    QTest::newRow("in the label file") << false << true << QStringList {"object", "car"};
}

void TestLabelSet::defaultKeptOnceUsedOrSaved()
{
    QFETCH(bool, used);
    QFETCH(bool, saved);
    QFETCH(QStringList, names);
    LabelSet set;
    set.load(m_dir->path());
    QVERIFY(set.defaultStandsIn());
    if (used)
        set.keepDefault();
    // Saving writes "object" to the label file, which makes it a label of the dataset even if no
    // shape uses it.
    if (saved)
        QVERIFY(set.save().written);
    QCOMPARE(set.defaultStandsIn(), !used && !saved);
    set.mergeFound({QStringLiteral("car")});
    QCOMPARE(set.names(), names);
}

void TestLabelSet::paletteByPosition()
{
    // Nine names take palette entries 0 to 8. The repeated "j" counts once and takes entry 9,
    // which makes ten labels.
    LabelSet set = setOf({"a", "b", "c", "d", "e", "f", "g", "h", "i"});
    QCOMPARE(set.add(QStringList {QStringLiteral("j"), QStringLiteral("j")}), 1);
    QCOMPARE(set.list().last().color, labelPalette(9));
    // The line above would pass whatever the palette holds; this one pins the actual colour of
    // entry 9.
    QCOMPARE(set.list().last().color, QColor(0x78, 0x64, 0x14));
    QCOMPARE(set.size(), 10);
    QCOMPARE(set.colorFor(QStringLiteral("c")), labelPalette(2));
    QCOMPARE(set.colorFor(QStringLiteral("no such label")), fallbackLabelColor());
}

void TestLabelSet::replaceFromEditor_data()
{
    // Each edited label gets the palette colour of its place in the edited list, before any name
    // is dropped. With "object", "object", "bus" the second entry goes, and "bus" keeps the colour
    // of entry 2 though it ends at index 1.
    QTest::addColumn<QStringList>("edited");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("colors");
    QTest::newRow("duplicates after a rename in place: the first stays")
        << QStringList {"object", "object", "bus"} << QStringList {"object", "bus"}
        << QStringList {labelPalette(0).name(), labelPalette(2).name()};
    QTest::newRow("emptied: the default label alone")
        << QStringList {} << QStringList {"object"} << QStringList {"#00dcdc"};
    // " car " takes entry 0, "car" is its duplicate, "\x01" is refused, and "bus" arrives with
    // entry 3. Colours given by the editor stay; they are not dealt out again by position.
    QTest::newRow("padded and refused names")
        << QStringList {" car ", "car", "\x01", "bus"} << QStringList {"car", "bus"}
        << QStringList {labelPalette(0).name(), labelPalette(3).name()};
}

void TestLabelSet::replaceFromEditor()
{
    QFETCH(QStringList, edited);
    QFETCH(QStringList, names);
    QFETCH(QStringList, colors);
    QList<LabelDef> labels;
    for (const QString &name : edited)
        labels.append({name, labelPalette(int(labels.size()))});
    // "old" must be gone afterwards, which shows that replace() takes over the whole list and does
    // not merge.
    LabelSet set = setOf({QStringLiteral("old")});
    set.replace(labels);
    QCOMPARE(set.names(), names);
    QCOMPARE(colorsOf(set.list()), colors);
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(set.indexOf(names[i]), i);
}

void TestLabelSet::renamed_data()
{
    // partial stands for a rename that stopped half-way. The old name may still be in use then, so
    // it has to stay in the list next to the new one.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("colors");

    // colors: the palette index each label's colour came from.
    QTest::newRow("in place, classes keep their numbers")
        << QStringList {"car", "bus", "van"} << "car"
        << "truck" << false << QStringList {"truck", "bus", "van"} << QList<int> {0, 1, 2};
    // "car" at index 0 becomes "truck" and keeps its colour 0, and the old "truck" at index 2
    // disappears. "Car" differs in case, so it is untouched and keeps number 1.
    QTest::newRow("into a later name: the merge takes the earlier place")
        << QStringList {"car", "Car", "truck"} << "car"
        << "truck" << false << QStringList {"truck", "Car"} << QList<int> {0, 1};
    // "truck" is already at index 0 and keeps its place and colour. "car" is dropped, so "bus"
    // moves from index 2 to 1 but still shows colour 2.
    QTest::newRow("into an earlier name: that one stays")
        << QStringList {"truck", "car", "bus"} << "car"
        << "truck" << false << QStringList {"truck", "bus"} << QList<int> {0, 2};
    // "van" goes to the end, so "car" and "bus" keep class numbers 0 and 1. Its colour is that of
    // "car", entry 0, not entry 2 for its position.
    QTest::newRow("stopped half-way: both names, the new one last with the old colour")
        << QStringList {"car", "bus"} << "car"
        << "van" << true << QStringList {"car", "bus", "van"} << QList<int> {0, 1, 0};
    QTest::newRow("stopped half-way into an existing name")
        << QStringList {"car", "bus"} << "car"
        << "bus" << true << QStringList {"car", "bus"} << QList<int> {0, 1};
    QTest::newRow("new name trimmed")
        << QStringList {"car", "bus"} << "car"
        << " van " << false << QStringList {"van", "bus"} << QList<int> {0, 1};
    QTest::newRow("refused new name changes nothing")
        << QStringList {"car", "bus"} << "car"
        << "a\nb" << false << QStringList {"car", "bus"} << QList<int> {0, 1};
    // The lookup of the old name is by exact case: "Car" is not "car", so no label is renamed and
    // "van" is not added.
    QTest::newRow("unknown label changes nothing")
        << QStringList {"car", "bus"} << "Car"
        << "van" << false << QStringList {"car", "bus"} << QList<int> {0, 1};
}

void TestLabelSet::renamed()
{
    QFETCH(QStringList, before);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, partial);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, colors);
    LabelSet set = setOf(before);
    set.renamed(from, to, partial);
    QCOMPARE(set.names(), names);
    QStringList expectedColors;
    for (int i : std::as_const(colors))
        expectedColors.append(labelPalette(i).name());
    QCOMPARE(colorsOf(set.list()), expectedColors);
    // A merge shortens the list and shifts later labels, so the lookup by name must have been
    // brought up to date too.
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(set.indexOf(names[i]), i);
    // Rows where the list did not change, such as the refused new name, rightly still hold the old
    // one, so they are left out.
    if (!partial && names != before)
        QVERIFY(!set.contains(from));
}

void TestLabelSet::removed_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<QStringList>("names");
    // "van" moves from class number 2 to 1, which the lookup check in removed() confirms.
    QTest::newRow("removed") << QStringList {"car", "bus", "van"} << "bus" << false
                             << QStringList {"car", "van"};
    // As with a rename, a removal that did not finish may leave shapes with the name, so the label
    // stays.
    QTest::newRow("stopped half-way: kept")
        << QStringList {"car", "bus"} << "bus" << true << QStringList {"car", "bus"};
    // The list is never left empty: taking out the last label brings back "object".
    QTest::newRow("the only label: the default takes its place")
        << QStringList {"car"} << "car" << false << QStringList {"object"};
    QTest::newRow("unknown label") << QStringList {"car"} << "bus" << false << QStringList {"car"};
}

void TestLabelSet::removed()
{
    QFETCH(QStringList, before);
    QFETCH(QString, name);
    QFETCH(bool, partial);
    QFETCH(QStringList, names);
    LabelSet set = setOf(before);
    set.removed(name, partial);
    QCOMPARE(set.names(), names);
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(set.indexOf(names[i]), i);
}

// Closing and reopening a dataset gives every label the class number it had, whatever order
// the scan meets the names in; new names come after them.
void TestLabelSet::reopenKeepsClassNumbers()
{
    // No file exists yet, so the default gives way and the names get class numbers 0, 1 and 2 in
    // the order they are found.
    LabelSet first;
    first.load(m_dir->path());
    first.mergeFound({QStringLiteral("car"), QStringLiteral("bus")});
    first.mergeFound({QStringLiteral("truck")});
    QVERIFY(first.save().written);
    const QByteArray exported = ExportImport::classNamesText(first.list());

    // The leftover "stale" shows that load() starts from the file and not from what the set held
    // before.
    LabelSet reopened = setOf({QStringLiteral("stale")});
    reopened.load(m_dir->path());
    // The scan now meets the names in reverse. As they are already known from the file, none of
    // them moves.
    reopened.mergeFound({QStringLiteral("truck"), QStringLiteral("bus"), QStringLiteral("car")});
    QCOMPARE(reopened.names(), (QStringList {"car", "bus", "truck"}));
    QCOMPARE(ExportImport::classNamesText(reopened.list()), exported);
    reopened.mergeFound({QStringLiteral("new")});
    QVERIFY(reopened.save().written);

    LabelSet third;
    third.load(m_dir->path());
    QCOMPARE(third.names(), (QStringList {"car", "bus", "truck", "new"}));
    // The class list may only grow at its end. If "new" came in earlier, numbers already exported
    // would point to other labels.
    QVERIFY(ExportImport::classNamesText(third.list()).startsWith(exported));
}

void TestLabelSet::annotationNamesJoin()
{
    const QString dir = m_dir->path();
    auto object = [](const QByteArray &inner) {
        return "<object>" + inner + "</object>";
    };
    // " car " is trimmed on the way in. The name inside <part> belongs to a nested element, so
    // "wheel" must not become a label. "bus" is already in the set and adds nothing to the count.
    TestData::writeFile(dir + "/voc.xml",
        "<annotation>" + object("<name> car </name><part><name>wheel</name></part>")
            + object("<n>bus</n><bndbox><xmin>1</xmin></bndbox>") + "</annotation>");
    // The wrong closing tag </pos> ends the parse there. "tram", read before it, is kept, while
    // "lost" after it is never reached.
    TestData::writeFile(dir + "/broken.xml",
        "<annotation>" + object("<name>tram</name>") + "<object><pose>x</pos>"
            + object("<name>lost</name>") + "</annotation>");
    // Neither a hidden file nor one without the .xml ending is scanned, so "ghost" and "text" must
    // not turn up.
    TestData::writeFile(
        dir + "/.hidden.xml", "<annotation>" + object("<name>ghost</name>") + "</annotation>");
    TestData::writeFile(
        dir + "/notes.txt", "<annotation>" + object("<name>text</name>") + "</annotation>");

    LabelSet set = setOf({QStringLiteral("bus")});
    QCOMPARE(set.mergeFromAnnotations(dir), 2);
    // "bus" stays first and is skipped. The other two are sorted because the test does not depend
    // on the order in which the files are read.
    QStringList added = set.names().mid(1);
    added.sort();
    QCOMPARE(added, (QStringList {"car", "tram"}));
    QCOMPARE(colorsOf(set.list()), paletteNames(3));
    // A second scan of the same folder finds only known names, so it reports no new ones.
    QCOMPARE(set.mergeFromAnnotations(dir), 0);
}

void TestLabelSet::saveWithoutDataset()
{
    // This set never loaded a folder. Were save() to fall back on a relative path, the file would
    // land in the current directory, so that is moved to the empty temporary folder, where it
    // would show up.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(m_dir->path());
    LabelSet set;
    set.add(QStringList {QStringLiteral("car")});
    const LabelSet::SaveResult result = set.save();
    // Set back before the checks, because a failing QVERIFY returns at once and would leave the
    // process in a folder that is later deleted.
    QDir::setCurrent(previous);
    QVERIFY(!result.written);
    QVERIFY(QDir(m_dir->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// The file is rewritten whole, in the indented form with "color" before "name".
void TestLabelSet::fileBytes()
{
    const QString path = m_dir->filePath(QStringLiteral("label_colors.json"));
    // Much longer than the new content, so bytes left behind by a write that does not truncate
    // would show up in the comparison.
    QVERIFY(TestData::writeFile(path, QByteArray(20000, 'x')));
    // The alpha of 0x80 is not written: the file gets "#ff6464", and a label read back from it is
    // opaque.
    const QList<LabelDef> labels {{QStringLiteral("object"), QColor(0, 220, 220)},
        {QStringLiteral("car"), QColor(0xff, 0x64, 0x64, 0x80)}};
    QVERIFY(LabelConfig::write(path, labels));
    QCOMPARE(TestData::readFile(path),
        QByteArray("[\n"
                   "    {\n"
                   "        \"color\": \"#00dcdc\",\n"
                   "        \"name\": \"object\"\n"
                   "    },\n"
                   "    {\n"
                   "        \"color\": \"#ff6464\",\n"
                   "        \"name\": \"car\"\n"
                   "    }\n"
                   "]\n"));
    // The folder "missing" does not exist, and write() must report that as a failure.
    QVERIFY(
        !LabelConfig::write(m_dir->filePath(QStringLiteral("missing/label_colors.json")), labels));
}

// The template is an optional key of its label: written only where there is one, read back in
// order and cleaned, and followed by a dataset-wide rename of one of its names.
// A label file its owner made read-only is refused, as a protected annotation file is, even
// for root, whom the file system would let through.
void TestLabelSet::protectedFileNotReplaced()
{
    const QByteArray before = R"([{"color": "#ff0000", "name": "car"}])";
    QVERIFY(TestData::writeFile(labelFile(), before));
    QVERIFY(QFile::setPermissions(labelFile(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    LabelSet set;
    set.load(m_dir->path());
    // Adding changes only the list in memory, so it succeeds while the file is read-only.
    QCOMPARE(set.add(QStringList {QStringLiteral("bus")}), 1);
    QVERIFY(!set.save().written);
    QCOMPARE(TestData::readFile(labelFile()), before);
    // The refusal is not remembered: once the owner may write again, the same set saves, and "bus"
    // is still in it.
    QVERIFY(QFile::setPermissions(labelFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(set.save().written);
    QVERIFY(TestData::readFile(labelFile()).contains("bus"));
}

// The template loses the number 3, the empty string and " head", which trims to a duplicate, and
// keeps "head" and "l_hand" in order. "l_hand" is also a label here, so a single rename has to
// change both the label and the entry in the template of "person". The exact indentation is
// checked, and the key may appear once, as "car" has no template.
void TestLabelSet::keypointTemplateKept()
{
    TestData::writeFile(labelFile(),
        R"([{"color": "#ff0000", "name": "person", "keypoints": ["head", 3, "l_hand", " head", ""]},
            {"color": "#00ff00", "name": "car"}, {"color": "#0000ff", "name": "l_hand"}])");
    LabelSet set;
    QCOMPARE(set.load(m_dir->path()).status, LabelConfig::FileStatus::Valid);
    QCOMPARE(set.keypointTemplate("person"), (QStringList {"head", "l_hand"}));
    QVERIFY(set.keypointTemplate("car").isEmpty());
    set.renamed("l_hand", "left_hand", false);
    QVERIFY(set.save().written);
    const QByteArray bytes = TestData::readFile(labelFile());
    QVERIFY(bytes.contains("\"keypoints\": [\n            \"head\",\n            \"left_hand\"\n"));
    QCOMPARE(bytes.count("keypoints"), 1);
    LabelSet again;
    again.load(m_dir->path());
    QCOMPARE(again.keypointTemplate("person"), (QStringList {"head", "left_hand"}));
    QCOMPARE(again.names(), (QStringList {"person", "car", "left_hand"}));
}

// The lock is an optional key: a file without it reads unlocked, and only locked labels
// carry it.
void TestLabelSet::labelLockKept()
{
    TestData::writeFile(labelFile(),
        R"([{"color": "#ff0000", "name": "person", "locked": true},
            {"color": "#00ff00", "name": "car"}])");
    LabelSet set;
    QCOMPARE(set.load(m_dir->path()).status, LabelConfig::FileStatus::Valid);
    QCOMPARE(set.lockedNames(), QSet<QString> {"person"});
    // setLocked() returns whether anything changed, so unlocking "person" a second time and
    // locking the unknown "bus" both give false.
    QVERIFY(set.setLocked("car", true));
    QVERIFY(set.setLocked("person", false));
    QVERIFY(!set.setLocked("person", false));
    QVERIFY(!set.setLocked("bus", true));
    QVERIFY(set.save().written);
    // Only "car" is locked now. "person" loses the key altogether; it is not written with a value
    // of false.
    QCOMPARE(TestData::readFile(labelFile()).count("locked"), 1);
    LabelSet again;
    again.load(m_dir->path());
    QCOMPARE(again.lockedNames(), QSet<QString> {"car"});
    // The label editor hands back a copy of the list.
    const QList<LabelDef> edited = again.list();
    // The lock travels in the LabelDef, so replacing the list with its own copy must not unlock
    // "car".
    again.replace(edited);
    QCOMPARE(again.lockedNames(), QSet<QString> {"car"});
}

void TestLabelSet::damagedFileKeptAsideOnce()
{
    // The comma before the closing bracket makes this invalid JSON, so not even the readable "car"
    // entry is taken.
    const QByteArray broken(R"([{"color": "#ff0000", "name": "car"},])");
    QVERIFY(TestData::writeFile(labelFile(), broken));
    LabelSet set;
    set.load(m_dir->path());
    QVERIFY(set.isDamaged());
    set.mergeFound({QStringLiteral("bus")});
    // The damaged bytes are first copied to ".damaged", and only then is the label file replaced.
    // keptAside tells the caller where the copy is.
    const LabelSet::SaveResult first = set.save();
    QVERIFY(first.written);
    QCOMPARE(first.keptAside, labelFile() + QStringLiteral(".damaged"));
    QCOMPARE(TestData::readFile(first.keptAside), broken);
    QCOMPARE(TestData::readFile(labelFile()), LabelConfig::toJson(set.list()));
    QVERIFY(!set.isDamaged());

    // The first save cleared the damaged state, so this one overwrites a good file and makes no
    // copy. ".damaged.1" is the name a second copy would have taken.
    const LabelSet::SaveResult second = set.save();
    QVERIFY(second.written);
    QVERIFY(second.keptAside.isEmpty());
    QVERIFY(!QFileInfo::exists(labelFile() + QStringLiteral(".damaged.1")));
}

// Until a copy exists the damaged file is left as it is, at every save; once a copy can be
// made, the next save makes it and writes.
void TestLabelSet::damagedFileNotWrittenWithoutCopy()
{
    // The array is complete, but the stray text after it makes the whole document invalid, so it
    // is damaged as well.
    const QByteArray broken(R"([{"color": "#ff0000", "name": "car"}] x)");
    QVERIFY(TestData::writeFile(labelFile(), broken));
    LabelSet set;
    set.load(m_dir->path());
    QVERIFY(set.isDamaged());
    set.mergeFound({QStringLiteral("bus")});

    // Every name a copy could take is in use (a read-only folder does not stop root).
    QStringList taken {labelFile() + QStringLiteral(".damaged")};
    // With the plain ".damaged" this makes 10000 names, up to ".damaged.9999". The count has to
    // match the range save() searches, or it would find a free name and write.
    for (int n = 1; n < 10000; ++n)
        taken.append(labelFile() + QStringLiteral(".damaged.%1").arg(n));
    for (const QString &name : std::as_const(taken)) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Two attempts, because a failed save that cleared the damaged state would let the next one
    // overwrite the file without a copy.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const LabelSet::SaveResult result = set.save();
        QVERIFY(!result.written);
        QVERIFY(result.keptAside.isEmpty());
        QCOMPARE(TestData::readFile(labelFile()), broken);
        QVERIFY(set.isDamaged());
    }

    // Only the very last name is freed, so the search has to get past all the taken ones to reach
    // ".damaged.9999".
    QVERIFY(QFile::remove(taken.last()));
    const LabelSet::SaveResult result = set.save();
    QVERIFY(result.written);
    QCOMPARE(result.keptAside, taken.last());
    QCOMPARE(TestData::readFile(taken.last()), broken);
    QCOMPARE(TestData::readFile(labelFile()), LabelConfig::toJson(set.list()));
}

// The command line's writes follow the same rule as the window's.
void TestLabelSet::commandLineStoreKeepsDamagedFileAside()
{
    const QString images = m_dir->filePath(QStringLiteral("images"));
    const QString annotations = m_dir->filePath(QStringLiteral("annotations"));
    QVERIFY(TestData::writeImage(images + QStringLiteral("/a.png"), 40, 30));
    // The label file sits with the annotations, not with the images, so the copy is expected in
    // that folder too.
    const QString file = annotations + QLatin1Char('/') + LabelConfig::fileName();
    const QByteArray broken(R"([{"color": "#ff0000", "name": "car"},])");
    QVERIFY(TestData::writeFile(file, broken));
    ExportImport::Dataset dataset = ExportImport::loadDataset(images, annotations);
    dataset.images[0].boxes = {BoxAnnotation::fromPixelRect(QRect(1, 1, 9, 9), "bus")};
    dataset.images[0].dirty = true;
    const ExportImport::Result result = ExportImport::storeDataset(dataset);
    QVERIFY2(result.ok, qPrintable(result.message));
    // The store succeeds, yet its message must end with the path of the copy on a line of its own,
    // so that the user learns where the old file went.
    QVERIFY2(result.message.endsWith(":\n" + file + QStringLiteral(".damaged")),
        qPrintable(result.message));
    QCOMPARE(TestData::readFile(file + QStringLiteral(".damaged")), broken);
    LabelSet written;
    QCOMPARE(written.load(annotations).status, LabelConfig::FileStatus::Valid);
    // Nothing could be read, so the default label stood in and is written with the new one.
    QCOMPARE(written.names(), (QStringList {"object", "bus"}));
}

// Runs with a QCoreApplication, so no display is needed, and code reached from these tests must
// not create windows or pixmaps. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLabelSet)
#include "tst_labelset.moc"
