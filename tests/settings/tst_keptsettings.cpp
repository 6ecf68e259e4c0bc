// Which of the keys later versions added a save writes: a real file is read, the user acts (or
// not), and the file is saved with the program's live values.
#include "keptsettings.h"
#include "settingsstore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// None never reaches KeptSettings::userSet; the other two call it with false and true as the
// "changed" argument.
enum class UserAction { None, SameValue, OtherValue };

// One optional key with everything a row needs: where its line goes, two spellings of it, and the
// setters that bring live settings to the matching values.
struct KeyCase
{
    OptionalKey key;
    QByteArray section;
    QByteArray line; // as the file has it; the value reads back as the "same" value
    QByteArray otherLine; // how the other value is written
    std::function<void(Settings &)> setSame; // the live value equal to what the file's line reads as
    std::function<void(Settings &)> setOther;
};

// Apart from Device and NetworkPorts, the "same" value is also the one the test falls back on when
// the key is absent, so setting it is a user action that changes nothing. A new optional key needs
// an entry here: the count at the end of the test looks only for names in this list.
QList<KeyCase> keyCases()
{
    return {
        { OptionalKey::Device, "[Serial]", "Device=/dev/pts/7", "Device=/dev/ttyUSB3",
            [](Settings &s) { s.device = u"/dev/pts/7"_s; }, [](Settings &s) { s.device = u"/dev/ttyUSB3"_s; } },
        { OptionalKey::Milliseconds, "[Display]", "Milliseconds=0", "Milliseconds=1",
            [](Settings &s) { s.milliseconds = false; }, [](Settings &s) { s.milliseconds = true; } },
        { OptionalKey::DataBits, "[Serial]", "DataBits=8", "DataBits=7", [](Settings &s) { s.line.dataBits = 8; },
            [](Settings &s) { s.line.dataBits = 7; } },
        { OptionalKey::Parity, "[Serial]", "Parity=None", "Parity=Even", [](Settings &s) { s.line.parity = u"None"_s; },
            [](Settings &s) { s.line.parity = u"Even"_s; } },
        { OptionalKey::StopBits, "[Serial]", "StopBits=1", "StopBits=2", [](Settings &s) { s.line.stopBits = u"1"_s; },
            [](Settings &s) { s.line.stopBits = u"2"_s; } },
        { OptionalKey::FlowControl, "[Serial]", "FlowControl=None", "FlowControl=RtsCts",
            [](Settings &s) { s.line.flowControl = u"None"_s; },
            [](Settings &s) { s.line.flowControl = u"RtsCts"_s; } },
        { OptionalKey::Dtr, "[Serial]", "DTR=1", "DTR=0", [](Settings &s) { s.line.dtr = true; },
            [](Settings &s) { s.line.dtr = false; } },
        { OptionalKey::Rts, "[Serial]", "RTS=1", "RTS=0", [](Settings &s) { s.line.rts = true; },
            [](Settings &s) { s.line.rts = false; } },
        { OptionalKey::LogFile, "[Log]", "File=", "File=rows.log", [](Settings &s) { s.logFile = QString(); },
            [](Settings &s) { s.logFile = u"rows.log"_s; } },
        { OptionalKey::Reconnect, "[Serial]", "Reconnect=1", "Reconnect=0", [](Settings &s) { s.reconnect = true; },
            [](Settings &s) { s.reconnect = false; } },
        { OptionalKey::TimeFormat, "[Display]", "TimeFormat=0", "TimeFormat=3", [](Settings &s) { s.timeFormat = 0; },
            [](Settings &s) { s.timeFormat = 3; } },
        { OptionalKey::HexAscii, "[Display]", "HexAscii=0", "HexAscii=1", [](Settings &s) { s.hexAscii = false; },
            [](Settings &s) { s.hexAscii = true; } },
        { OptionalKey::Utf8, "[Display]", "Utf8=0", "Utf8=1", [](Settings &s) { s.utf8 = false; },
            [](Settings &s) { s.utf8 = true; } },
        { OptionalKey::AnsiColours, "[Display]", "AnsiColours=0", "AnsiColours=1",
            [](Settings &s) { s.ansiColours = false; }, [](Settings &s) { s.ansiColours = true; } },
        { OptionalKey::VisibleDel, "[Display]", "VisibleDel=0", "VisibleDel=1",
            [](Settings &s) { s.visibleDel = false; }, [](Settings &s) { s.visibleDel = true; } },
        { OptionalKey::NetworkPorts, "[Serial]", "NetworkPorts=socket://a:1", "NetworkPorts=rfc2217://b:2 socket://a:1",
            [](Settings &s) { s.networkPorts = u"socket://a:1"_s; },
            [](Settings &s) { s.networkPorts = u"rfc2217://b:2 socket://a:1"_s; } },
    };
}

// Each key's rule as users read it in the README: when does a file that lacked the key gain it?
bool gainedBy(OptionalKey key, UserAction action)
{
    switch (key) {
    case OptionalKey::Device: // "a device was chosen"
    case OptionalKey::Milliseconds: // "switched in the program"
    case OptionalKey::LogFile: // Log to File was used
    case OptionalKey::TimeFormat:
    case OptionalKey::HexAscii:
    case OptionalKey::Utf8:
    case OptionalKey::AnsiColours:
    case OptionalKey::VisibleDel: // picked from the log's menu
    case OptionalKey::NetworkPorts: // a network port was chosen
        // Choosing counts even when the value stays: with Milliseconds absent and already off,
        // picking off again adds Milliseconds=0.
        return action != UserAction::None;
    case OptionalKey::DataBits:
    case OptionalKey::Parity:
    case OptionalKey::StopBits:
    case OptionalKey::FlowControl:
    case OptionalKey::Dtr:
    case OptionalKey::Rts: // "changed in the program"
        // Choosing the value already in force adds nothing: with DataBits absent, picking 8 leaves
        // the file without the key, and picking 7 adds DataBits=7.
        return action == UserAction::OtherValue;
    case OptionalKey::Reconnect: // no control in the window
        // The rows still call userSet for this key, and even a changed value must not add it to a
        // file that lacked it.
        return false;
    }
    // Reached only when key holds none of the enumerators above; the switch has no default, so
    // compilers that warn about unhandled enumerators can point out a new key.
    return false;
}

// A file that cannot be opened yields a marker text, so the comparison that follows fails with a
// readable reason instead of seeing an empty file.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestKeptSettings : public QObject
{
    Q_OBJECT

private slots:
    // Crosses the 16 keys with absent or present and with the three actions, which makes 96 rows.
    void keyIsWrittenByItsRule_data()
    {
        // A row carries only the position in keyCases(). The test builds the list again and takes
        // the entry at that position, so the order must be the same on every call.
        QTest::addColumn<int>("caseIndex");
        QTest::addColumn<bool>("inFile");
        QTest::addColumn<UserAction>("action");
        QTest::addColumn<bool>("written");
        const QList<KeyCase> cases = keyCases();
        const struct
        {
            UserAction action;
            const char *name;
        } actions[] = { { UserAction::None, "untouched" }, { UserAction::SameValue, "set to the same value" },
            { UserAction::OtherValue, "changed" } };
        for (int index = 0; index < cases.size(); ++index) {
            for (const bool inFile : { false, true }) {
                for (const auto &action : actions) {
                    const QByteArray name
                        = cases[index].line.split('=').first() + (inFile ? " in file, " : " absent, ") + action.name;
                    // A key the file already has is expected in the saved file whatever the user
                    // did; the rule in gainedBy() decides only for absent keys.
                    QTest::newRow(name.constData())
                        << index << inFile << action.action << (inFile || gainedBy(cases[index].key, action.action));
                }
            }
        }
    }
    // Plays one session: write a file, read it, fill in the program's values, act as the user,
    // save, and look at the bytes. The decision is checked twice, first as isKept() reports it and
    // then as it shows in the file.
    void keyIsWrittenByItsRule()
    {
        QFETCH(int, caseIndex);
        QFETCH(bool, inFile);
        QFETCH(UserAction, action);
        QFETCH(bool, written);
        const KeyCase keyCase = keyCases().at(caseIndex);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"Vantreel.ini"_s);
        {
            // The block ends the life of this QFile before the store reads the path; its
            // destructor closes the file and so writes out what is still buffered.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Serial]\r\nComport=5\r\n");
            // [Serial] is the section still open at this point, so its keys are simply appended,
            // while a key of another section needs its own header first.
            if (inFile && keyCase.section == "[Serial]")
                file.write(keyCase.line + "\r\n");
            else if (inFile)
                file.write(keyCase.section + "\r\n" + keyCase.line + "\r\n");
        }
        SettingsStore store(path);
        Settings read;
        store.read(read);
        // Built from the settings as read, before the fallbacks below are filled in, because the
        // optionals still unset here are what tells an absent key from a present one.
        KeptSettings kept(read);

        // The program holds a value for every key, whether the file has it or not.
        Settings live = read;
        // From here on a set optional in live no longer means that the file has the key, so
        // toWrite() has to hold back the ones that are not kept.
        live.device = live.device.value_or(QString());
        live.milliseconds = live.milliseconds.value_or(false);
        live.line.dataBits = live.line.dataBits.value_or(8);
        live.line.parity = live.line.parity.value_or(u"None"_s);
        live.line.stopBits = live.line.stopBits.value_or(u"1"_s);
        live.line.flowControl = live.line.flowControl.value_or(u"None"_s);
        live.line.dtr = live.line.dtr.value_or(true);
        live.line.rts = live.line.rts.value_or(true);
        live.logFile = live.logFile.value_or(QString());
        live.reconnect = live.reconnect.value_or(true);
        live.timeFormat = live.timeFormat.value_or(0);
        live.hexAscii = live.hexAscii.value_or(false);
        live.utf8 = live.utf8.value_or(false);
        live.ansiColours = live.ansiColours.value_or(false);
        live.visibleDel = live.visibleDel.value_or(false);
        live.networkPorts = live.networkPorts.value_or(QString());
        if (action != UserAction::None) {
            (action == UserAction::SameValue ? keyCase.setSame : keyCase.setOther)(live);
            // The flag comes from the row's action, not from comparing values. An absent Device
            // set to its "same" value goes from empty to /dev/pts/7 in live, yet is reported as
            // unchanged; the key is still written, since for Device a choice is enough.
            kept.userSet(keyCase.key, action == UserAction::OtherValue);
        }
        QCOMPARE(kept.isKept(keyCase.key), written);

        QVERIFY(store.save(kept.toWrite(live), SavedBounds::File).isEmpty());
        const QByteArray bytes = readBytes(path);
        const QByteArray keyName = keyCase.line.split('=').first() + '=';
        // Without a change the line must come back exactly as the file had it, or as the program
        // spells the same value when the key is new.
        const QByteArray expectedLine = action == UserAction::OtherValue ? keyCase.otherLine : keyCase.line;
        // The leading line feed ties the name to the start of a line, so that it cannot match
        // inside another key or a value. The [Serial] header guarantees that a line feed comes
        // before the first key.
        QCOMPARE(bytes.contains("\n" + keyName), written);
        if (written)
            QVERIFY2(bytes.contains("\n" + expectedLine + "\r\n"), bytes.constData());
        // Every other optional key stays out of a file that never had it.
        int optionalLines = 0;
        for (const KeyCase &other : keyCases())
            optionalLines += bytes.contains("\n" + other.line.split('=').first() + '=') ? 1 : 0;
        // The loop also counts the row's own key, hence 1 when it is written. If live fallbacks
        // leaked into the file, the sum would be higher.
        QCOMPARE(optionalLines, written ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestKeptSettings)
#include "tst_keptsettings.moc"
