// The install tree a desktop relies on: the program, its menu entry and its icons, installed
// from the build tree this test runs in into a prefix of its own.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

struct Run
{
    // Stays -1 for a program that could not start, ran too long or crashed, so a check for 0
    // covers these as well.
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Error output is merged in, so a failed check can print it and the desktop entry check can
    // insist that nothing was said on either channel.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Waits up to two minutes. A program that cannot be started also ends up here, with the reason
    // in errorString().
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit)
        return { -1, program + QStringLiteral(" did not finish: ") + process.errorString() };
    return { process.exitCode(), QString::fromLocal8Bit(process.readAll()) };
}

// The [Desktop Entry] group's keys; none of ours are localised or repeated.
QHash<QString, QString> desktopEntry(const QString &path)
{
    // A file that cannot be opened gives an empty hash, which the caller sees as missing values.
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Any other group header switches reading off, so a Name key in a later group cannot
        // replace the one of the main entry. Values are split at the first '=' alone: "Exec=a b=c"
        // gives the key "Exec" and the value "a b=c".
        if (line.startsWith(u'['))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.contains(u'=') && !line.startsWith(u'#'))
            keys.insert(line.section(u'=', 0, 0).trimmed(), line.section(u'=', 1).trimmed());
    }
    return keys;
}

} // namespace

// The cases read what initTestCase installed and change nothing in it, so their order does not
// matter.
class TestInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        // Installs with the CMake command and build tree compiled into the test. If this fails,
        // QTest skips the other cases.
        const Run install = run(QStringLiteral(VANTREEL_CMAKE_COMMAND),
            { QStringLiteral("--install"), QStringLiteral(VANTREEL_BINARY_DIR), QStringLiteral("--prefix"),
                m_prefix.path() });
        QVERIFY2(install.exitCode == 0, qPrintable(install.output));
    }

    void executable()
    {
        const QFileInfo program(m_prefix.filePath(QStringLiteral("bin/vantreel")));
        QVERIFY2(program.isFile(), qPrintable(program.filePath()));
        QVERIFY(program.isExecutable());
        QVERIFY(program.size() > 0);
    }

    void desktopEntryIsValidAndPointsAtWhatWasInstalled()
    {
        const QString path = m_prefix.filePath(QStringLiteral("share/applications/vantreel.desktop"));
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));

        // Hints count too: a clean entry gives no output at all.
        const Run validate = run(QStringLiteral("desktop-file-validate"), { path });
        QVERIFY2(validate.exitCode == 0 && validate.output.isEmpty(),
            qPrintable(QStringLiteral("desktop-file-validate (desktop-file-utils): ") + validate.output));

        const QHash<QString, QString> keys = desktopEntry(path);
        QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Vantreel"));
        QVERIFY(!keys.value(QStringLiteral("Comment")).isEmpty());
        // The list customarily ends in a semicolon: "Development;Electronics;" would otherwise
        // give an empty third part.
        const QStringList categories = keys.value(QStringLiteral("Categories")).split(u';', Qt::SkipEmptyParts);
        QVERIFY2(categories.contains(QStringLiteral("Development")), qPrintable(categories.join(u';')));
        QVERIFY2(categories.contains(QStringLiteral("Electronics")), qPrintable(categories.join(u';')));

        // Arguments after the program are dropped: "vantreel %F" gives "vantreel". The name is
        // then looked up in the prefix, so a copy installed elsewhere on the machine cannot
        // satisfy the check.
        const QString command = keys.value(QStringLiteral("Exec")).section(u' ', 0, 0);
        QVERIFY2(QFileInfo(m_prefix.filePath(QStringLiteral("bin/") + command)).isExecutable(), qPrintable(command));
        // Icon is taken as a bare theme name; folder and extension are added here.
        const QString icon = keys.value(QStringLiteral("Icon"));
        QVERIFY2(
            QFileInfo::exists(m_prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(icon))),
            qPrintable(icon));
    }

    void pngIcon_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256 })
            QTest::addRow("%dx%d", size, size) << size;
    }

    void pngIcon()
    {
        QFETCH(int, size);
        // One argument fills both places: 48 gives "48x48".
        const QString path = m_prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/vantreel.png").arg(size));
        QImageReader reader(path);
        QVERIFY2(reader.canRead(), qPrintable(path + u' ' + reader.errorString()));
        QCOMPARE(reader.format(), QByteArray("png"));
        // The theme's folder promises the size; a desktop scales nothing that claims to fit.
        QCOMPARE(reader.size(), QSize(size, size));
        // A file whose pixels cannot be decoded gives a null image, which has no alpha channel, so
        // the next check fails for it too.
        const QImage image = reader.read();
        QVERIFY(image.hasAlphaChannel());
    }

    void scalableIcon()
    {
        QFile file(m_prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/vantreel.svg")));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QXmlStreamReader xml(&file);
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name(), QLatin1String("svg"));
        // "0 0 48 48" splits into four parts, of which the last two are width and height. They are
        // compared as text, so "48" and "48.0" would not match.
        const QStringList viewBox = xml.attributes().value(QLatin1String("viewBox")).toString().split(u' ');
        QCOMPARE(viewBox.size(), 4);
        QVERIFY2(viewBox.at(2) == viewBox.at(3), "an icon is square");
        // Errors further down show up only when the reader gets there, so the document is read to
        // its end before hasError() is asked.
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    }

private:
    // A fresh folder per run, deleted with the test object, so nothing from an earlier install can
    // make a case pass.
    QTemporaryDir m_prefix;
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
