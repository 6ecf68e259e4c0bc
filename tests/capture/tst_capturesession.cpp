/*
 * Drives a CaptureSession with received bytes, loss reports and modem line changes, and checks the
 * rows, timers, archived logs and start times that result. Fixture runs the session on a
 * FakeClock, so stamps and pauses move only when a test advances them, while the session's timers
 * still need the real event loop. Bytes go in through a reader callback that the session may call
 * or leave alone. FakeFlags and the archive receiver write to one shared call list, which lets a
 * test check the order of flag reads, archiving and re-arming as a single sequence.
 */
#include "capturesession.h"
#include "fakeclock.h"
#include "modemchangeflags.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <stdexcept>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// Lets a test table hold LossKind, as lossMarkers_data() needs for its column. The macro
// specializes a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(LossKind)

namespace {

// Line changes as the port would report them; every call is written to the shared log.
class FakeFlags final : public ModemChangeFlags
{
public:
    // The list needs five entries in this order: CTS, DSR, DCD and RI changed, then carrier on.
    // They are copied, but the call list is held by reference and must outlive this object.
    FakeFlags(QStringList &calls, const QList<bool> &flags)
        : m_calls(calls)
        , m_cts(flags[0])
        , m_dsr(flags[1])
        , m_dcd(flags[2])
        , m_ri(flags[3])
        , m_carrier(flags[4])
    { }
    bool takeCtsChanged() override { return take(u"CTS"_s, m_cts); }
    bool takeDsrChanged() override { return take(u"DSR"_s, m_dsr); }
    bool takeDcdChanged() override { return take(u"DCD"_s, m_dcd); }
    bool takeRiChanged() override { return take(u"RI"_s, m_ri); }
    // The carrier is a level, not a change, so reading it clears nothing. The call is logged
    // because a notice should ask for it only when DCD has changed.
    bool carrierOn() override
    {
        m_calls << u"carrier"_s;
        return m_carrier;
    }
    // Only noted, so a test can see that it comes last; the flags that were taken stay cleared.
    void rearm() override { m_calls << u"rearm"_s; }

private:
    // Taking a change flag clears it.
    bool take(const QString &name, bool &flag)
    {
        // Logged whatever the flag holds, so the list shows that a flag was looked at even when it
        // was not set.
        m_calls << name;
        // Gives back the old value and leaves false behind: a second take of the same flag reports
        // no change.
        return std::exchange(flag, false);
    }

    QStringList &m_calls;
    bool m_cts, m_dsr, m_dcd, m_ri, m_carrier;
};

// Counts stored rows, not published ones, so a test can compare rows right after an append without
// waiting for the publish timer.
QStringList rowsOf(const RowModel &model)
{
    QStringList rows;
    for (qsizetype row = 0; row < model.storedRowCount(); ++row)
        rows << model.dataText(row);
    return rows;
}

// The session, a port whose unread bytes stay until they are read, and an archive receiver
// that keeps what it is handed as the window's pages would.
struct Fixture
{
    // Declared before the session, which is built with it: members are initialized from top to
    // bottom and destroyed the other way round.
    FakeClock clock;
    CaptureSession session { clock };
    // Plays the port's buffer: what the session does not read stays here and is offered again by
    // the next receive().
    QByteArray unread;
    // Counts calls of the reader. Zero shows that the session did not touch the port at all.
    int reads = 0;
    QStringList calls;
    QList<QStringList> pages;
    QList<QDateTime> pageStarts;

    Fixture()
    {
        // A fixed locale keeps the machine's own settings out of the results.
        session.rows().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // The lambda holds this, so a Fixture has to stay where it was built. The log is passed by
        // value and ends with the call, hence its rows are copied out as text here.
        session.setArchiveReceiver([this](ArchivedLog log) {
            calls << u"archive"_s;
            pages << rowsOf(*log.rows);
            pageStarts << log.startTime;
        });
    }

    // Sets the mode first, then offers everything that waits, not just the new bytes. After five
    // bytes were left unread, a call with one more offers six.
    void receive(CaptureMode mode, const QByteArray &bytes)
    {
        session.setMode(mode);
        unread += bytes;
        // The reader gives at most three bytes a call, fewer than the session may ask for. Five
        // waiting bytes therefore take at least two calls, and the session has to carry on after a
        // short piece.
        session.appendReceived(unread.size(), [this](qsizetype n) {
            ++reads;
            m_piece = unread.left(std::min<qsizetype>(n, 3)); // short pieces, as a port may give
            unread.remove(0, m_piece.size());
            return QByteArrayView(m_piece);
        });
    }

    QStringList rows() const { return rowsOf(session.rows()); }

private:
    // Backs the view that the reader returns. A local array would be gone before the session looks
    // at the bytes; this one stays valid until the next read.
    QByteArray m_piece;
};

} // namespace

// Every test builds a Fixture of its own, so no rows, calls or clock time carry over. Qt Test runs
// a slot ending in _data first, then its namesake once for each table row.
class TestCaptureSession : public QObject
{
    Q_OBJECT

private slots:
    void modeDecidesTheRules_data();
    void modeDecidesTheRules();
    void idleTimerClosesRows_data();
    void idleTimerClosesRows();
    void rowsReachTheViewInBatches_data();
    void rowsReachTheViewInBatches();
    void lossMarkers_data();
    void lossMarkers();
    void modemNotice_data();
    void modemNotice();
    void risingCarrierStartsFreshLog();
    void rearmsEvenWhenArchiveFails();
    void archiveHandsOverRowsWithOneReset_data();
    void archiveHandsOverRowsWithOneReset();
    void archiveOfEmptyLogGivesNothing();
};

void TestCaptureSession::modeDecidesTheRules_data()
{
    // A plain number instead of CaptureMode, so that values that name no mode can be listed too.
    QTest::addColumn<qint32>("mode");
    QTest::addColumn<QStringList>("rows");

    // In Text the carriage return leaves no trace, the line feed ends the row, and the unprintable
    // 1B is written in brackets: five bytes give two rows.
    QTest::newRow("Text") << 1 << QStringList { u"A"_s, u"B[1B]"_s };
    // In Binary the line feed is data like the rest. All five bytes share one row, since no pause
    // falls between them.
    QTest::newRow("Binary") << 2 << QStringList { u"[41][0D][0A][42][1B]"_s };
    // A settings file may hold any number: it is kept, and nothing is read until a mode is chosen.
    QTest::newRow("3 from a settings file") << 3 << QStringList {};
    QTest::newRow("0") << 0 << QStringList {};
    QTest::newRow("negative") << -1 << QStringList {};
}

void TestCaptureSession::modeDecidesTheRules()
{
    QFETCH(qint32, mode);
    QFETCH(QStringList, rows);

    Fixture f;
    // Text is the mode before anything is chosen.
    QCOMPARE(f.session.mode(), CaptureMode::Text);
    f.receive(CaptureMode(mode), "A\r\nB\x1b");
    QCOMPARE(qint32(f.session.mode()), mode);
    QCOMPARE(f.rows(), rows);
    // An unknown mode must not even call the reader; the next check shows that the bytes are then
    // still waiting.
    QCOMPARE(f.reads > 0, !rows.isEmpty());
    QCOMPARE(f.unread.isEmpty(), !rows.isEmpty());

    // Choosing Text reads what waited.
    f.receive(CaptureMode::Text, "\n");
    QVERIFY(f.unread.isEmpty());
    // After an unknown mode the six waiting bytes now give "A" and "B[1B]", two rows. After Text
    // or Binary the line feed adds no row, so the count stays at 2 or 1.
    QCOMPARE(f.rows().size(), rows.isEmpty() ? 2 : rows.size());
}

void TestCaptureSession::idleTimerClosesRows_data()
{
    QTest::addColumn<qint32>("mode");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("intervalMs"); // after the bytes

    QTest::newRow("Text: the first tick only") << 1 << QByteArray("AB") << 100;
    QTest::newRow("Binary: after every pause") << 2 << QByteArray("\x01") << 50;
}

void TestCaptureSession::idleTimerClosesRows()
{
    QFETCH(qint32, mode);
    QFETCH(QByteArray, bytes);
    QFETCH(int, intervalMs);

    Fixture f;
    // Runs before any byte has come, which is why the Text case has a first tick to wait for.
    QVERIFY(f.session.idleTimer().isActive()); // from the start
    QCOMPARE(f.session.idleTimer().intervalAsDuration(), 100ms);
    f.receive(CaptureMode(mode), bytes);
    QVERIFY(f.session.hasOpenRow());
    // Binary shortens the interval from 100 to 50 ms; Text leaves it as it was.
    QCOMPARE(f.session.idleTimer().interval(), intervalMs);

    // The timer runs in real time but the fake clock stands still. Without this step a tick would
    // find that no time has passed and leave the Binary row open.
    f.clock.advance(std::chrono::milliseconds(intervalMs)); // a Binary row ends by the clock's pause
    QTRY_VERIFY(!f.session.hasOpenRow());
    // With no row open there is nothing left to close, so the timer stops.
    QVERIFY(!f.session.idleTimer().isActive());
    f.receive(CaptureMode(mode), bytes);
    // The same bytes start a second row instead of extending the first, which shows that the tick
    // really ended it.
    QCOMPARE(f.rows().size(), 2);
    QVERIFY(f.session.hasOpenRow());
    // A Text row now stays open until its line feed; a Binary pause still ends one.
    QCOMPARE(f.session.idleTimer().isActive(), CaptureMode(mode) == CaptureMode::Binary);
}

void TestCaptureSession::rowsReachTheViewInBatches_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("received bytes") << u"received"_s;
    QTest::newRow("loss marker") << u"loss"_s;
    QTest::newRow("modem notice") << u"modem"_s;
}

void TestCaptureSession::rowsReachTheViewInBatches()
{
    QFETCH(QString, source);

    Fixture f;
    QSignalSpy published(&f.session.rows(), &RowModel::rowsPublished);
    QVERIFY(!f.session.publishTimer().isActive());
    // The event loop does not run in here, so the publish timer cannot fire between the passes.
    // Each source adds exactly one row a pass.
    for (int i = 0; i < 3; ++i) {
        if (source == u"received")
            f.receive(CaptureMode::Text, "row\n");
        else if (source == u"loss")
            f.session.appendLossMarker(LossKind::Break, 1);
        else {
            // Built anew each pass, because taking the CTS flag clears it and a reused object
            // would give only one marker.
            FakeFlags flags(f.calls, { true, false, false, false, false });
            f.session.recordModemLineChanges(flags);
        }
    }
    // Nothing reaches the view while the handler runs; one publish announces all the rows.
    QCOMPARE(f.session.rows().storedRowCount(), 3);
    // The view's count is still 0 while three rows are stored.
    QCOMPARE(f.session.rows().rowCount(), 0);
    QVERIFY(f.session.publishTimer().isActive());
    QTRY_COMPARE(published.size(), 1);
    QCOMPARE(published.at(0).at(0).toInt(), 3);
    QCOMPARE(f.session.rows().rowCount(), 3);

    // Without news the timer stays off, so an idle port costs nothing.
    QVERIFY(!f.session.publishTimer().isActive());
    QCOMPARE(published.size(), 1);

    // Rows that keep coming, while the timer waits for them to settle, are told all the same.
    for (int i = 0; i < 20; ++i) {
        f.receive(CaptureMode::Text, "more\n");
        // Lets the event loop run between rows, so the publish timer gets its chance while news
        // keeps coming.
        QTest::qWait(1);
    }
    // The 3 rows from before and the 20 from the loop.
    QTRY_COMPARE(f.session.rows().rowCount(), 23);
    QTRY_VERIFY(!f.session.publishTimer().isActive());
}

void TestCaptureSession::lossMarkers_data()
{
    QTest::addColumn<LossKind>("kind");
    QTest::addColumn<quint64>("count");
    QTest::addColumn<QString>("marker");

    // Each kind is tried with one and with many, since the noun changes: 1 BYTE, 1234 BYTES.
    QTest::newRow("overrun, one") << LossKind::Overrun << quint64(1) << u"<< 1 BYTE LOST: OVERRUN >>"_s;
    QTest::newRow("overrun, many") << LossKind::Overrun << quint64(1234) << u"<< 1234 BYTES LOST: OVERRUN >>"_s;
    QTest::newRow("driver buffer, one") << LossKind::DriverBufferFull << quint64(1)
                                        << u"<< 1 BYTE LOST: DRIVER BUFFER FULL >>"_s;
    QTest::newRow("driver buffer, many") << LossKind::DriverBufferFull << quint64(9)
                                         << u"<< 9 BYTES LOST: DRIVER BUFFER FULL >>"_s;
    QTest::newRow("receive buffer, one") << LossKind::ReceiveBufferFull << quint64(1)
                                         << u"<< 1 BYTE LOST: RECEIVE BUFFER FULL >>"_s;
    QTest::newRow("receive buffer, many")
        << LossKind::ReceiveBufferFull << quint64(500) << u"<< 500 BYTES LOST: RECEIVE BUFFER FULL >>"_s;
    // Framing and parity markers count errors and break markers count breaks, so their texts do
    // not speak of lost bytes.
    QTest::newRow("framing, one") << LossKind::FramingError << quint64(1) << u"<< 1 FRAMING ERROR >>"_s;
    QTest::newRow("framing, many") << LossKind::FramingError << quint64(2) << u"<< 2 FRAMING ERRORS >>"_s;
    QTest::newRow("parity, one") << LossKind::ParityError << quint64(1) << u"<< 1 PARITY ERROR >>"_s;
    QTest::newRow("parity, many") << LossKind::ParityError << quint64(3) << u"<< 3 PARITY ERRORS >>"_s;
    QTest::newRow("break, one") << LossKind::Break << quint64(1) << u"<< 1 BREAK RECEIVED >>"_s;
    QTest::newRow("break, many") << LossKind::Break << quint64(2) << u"<< 2 BREAKS RECEIVED >>"_s;
    // The highest value of 64 unsigned bits. Passing the count through a signed or narrower type
    // would show here.
    QTest::newRow("largest count") << LossKind::Overrun << std::numeric_limits<quint64>::max()
                                   << u"<< 18446744073709551615 BYTES LOST: OVERRUN >>"_s;
}

// A marker row of its own after the bytes that came before the loss; what follows starts anew.
void TestCaptureSession::lossMarkers()
{
    QFETCH(LossKind, kind);
    QFETCH(quint64, count);
    QFETCH(QString, marker);

    Fixture f;
    // No line feed, so the row is still open when the loss is reported.
    f.receive(CaptureMode::Text, "AB");
    f.session.appendLossMarker(kind, count);
    QVERIFY(!f.session.hasOpenRow());
    f.receive(CaptureMode::Text, "C");
    // The empty text is the separating row that goes between a row cut off by the loss and its
    // marker. "C" does not join the marker, which is closed at once.
    QCOMPARE(f.rows(), (QStringList { u"AB"_s, QString(), marker, u"C"_s }));
}

void TestCaptureSession::modemNotice_data()
{
    QTest::addColumn<qint32>("mode");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QList<bool>>("flags"); // CTS, DSR, DCD, RI changed; carrier on
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QList<QStringList>>("pages");
    QTest::addColumn<QStringList>("rows");

    const QString cts = u"<< CTS STATE CHANGE >>"_s;
    const QString dsr = u"<< DSR STATE CHANGE >>"_s;
    const QString dcd = u"<< DCD STATE CHANGE >>"_s;
    const QString ri = u"<< RI STATE CHANGE >>"_s;
    // All four flags are taken whether set or not, and the carrier is not asked for while DCD is
    // unchanged.
    const QStringList allFlagsRead { u"CTS"_s, u"DSR"_s, u"DCD"_s, u"RI"_s, u"rearm"_s };
    // Archiving falls between DCD and RI. CTS and DSR markers thus end the old log, while DCD and
    // RI markers belong to the fresh one.
    const QStringList dcdOnArchives { u"CTS"_s, u"DSR"_s, u"DCD"_s, u"carrier"_s, u"archive"_s, u"RI"_s, u"rearm"_s };
    const QStringList dcdRead { u"CTS"_s, u"DSR"_s, u"DCD"_s, u"carrier"_s, u"RI"_s, u"rearm"_s };

    QTest::newRow("no flag: only re-arm") << 1 << QByteArray("AB") << QList<bool> { false, false, false, false, true }
                                          << allFlagsRead << QList<QStringList> {} << QStringList { u"AB"_s };
    QTest::newRow("CTS, no row open") << 1 << QByteArray("AB\n") << QList<bool> { true, false, false, false, false }
                                      << allFlagsRead << QList<QStringList> {} << QStringList { u"AB"_s, cts };
    QTest::newRow("DSR, row open: empty separating row")
        << 1 << QByteArray("AB") << QList<bool> { false, true, false, false, false } << allFlagsRead
        << QList<QStringList> {} << QStringList { u"AB"_s, QString(), dsr };
    QTest::newRow("CTS and DSR, row open: one separating row")
        << 1 << QByteArray("AB") << QList<bool> { true, true, false, false, false } << allFlagsRead
        << QList<QStringList> {} << QStringList { u"AB"_s, QString(), cts, dsr };
    QTest::newRow("all four in fixed order, carrier off")
        << 1 << QByteArray() << QList<bool> { true, true, true, true, false } << dcdRead << QList<QStringList> {}
        << QStringList { cts, dsr, dcd, ri };
    QTest::newRow("RI alone") << 1 << QByteArray() << QList<bool> { false, false, false, true, false } << allFlagsRead
                              << QList<QStringList> {} << QStringList { ri };
    // The open "AB", the separating row and the CTS marker leave with the archived page; the DCD
    // marker stands alone in the new log.
    QTest::newRow("DCD rising with rows: archive, then marker")
        << 1 << QByteArray("AB") << QList<bool> { true, false, true, false, true } << dcdOnArchives
        << QList<QStringList> { { u"AB"_s, QString(), cts } } << QStringList { dcd };
    // The carrier is on, but an empty log gives no page, so "archive" is missing from the calls.
    QTest::newRow("DCD rising without rows: nothing archived")
        << 1 << QByteArray() << QList<bool> { false, false, true, false, true } << dcdRead << QList<QStringList> {}
        << QStringList { dcd };
    QTest::newRow("DCD falling: no archive")
        << 1 << QByteArray("AB\n") << QList<bool> { false, false, true, false, false } << dcdRead
        << QList<QStringList> {} << QStringList { u"AB"_s, dcd };
    QTest::newRow("Binary row open: plain text markers")
        << 2 << QByteArray("\x01") << QList<bool> { true, false, false, true, false } << allFlagsRead
        << QList<QStringList> {} << QStringList { u"[01]"_s, QString(), cts, ri };
}

void TestCaptureSession::modemNotice()
{
    QFETCH(qint32, mode);
    QFETCH(QByteArray, received);
    QFETCH(QList<bool>, flags);
    QFETCH(QStringList, calls);
    QFETCH(QList<QStringList>, pages);
    QFETCH(QStringList, rows);

    Fixture f;
    f.receive(CaptureMode(mode), received);
    // Shares the fixture's call list, so flag reads and the archive receiver's entry appear in the
    // order they happened.
    FakeFlags port(f.calls, flags);
    f.session.recordModemLineChanges(port);

    QCOMPARE(f.calls, calls);
    QCOMPARE(f.pages, pages);
    QCOMPARE(f.rows(), rows);
    // A marker is a closed row; a notice without markers leaves the row open.
    QCOMPARE(f.session.hasOpenRow(), !flags.first(4).contains(true) && !received.isEmpty() && !received.endsWith('\n'));
}

// The carrier's marker is the first row of the fresh log and gives it its start time; the
// archived log keeps its own.
void TestCaptureSession::risingCarrierStartsFreshLog()
{
    Fixture f;
    // The fake clock does not move by itself, so this is exactly the stamp the first row gets.
    const QDateTime firstRow = f.clock.now();
    f.receive(CaptureMode::Text, "AB\n");
    // Sets the two start times apart; without it a mix-up of the logs would go unnoticed.
    f.clock.advance(1min);
    const QDateTime carrierOn = f.clock.now();
    FakeFlags port(f.calls, { false, false, true, false, true });
    f.session.recordModemLineChanges(port);

    QCOMPARE(f.pages, QList<QStringList> { { u"AB"_s } });
    QCOMPARE(f.pageStarts, QList<QDateTime> { firstRow });
    QCOMPARE(f.rows(), QStringList { u"<< DCD STATE CHANGE >>"_s });
    QCOMPARE(f.session.logStartTime(), carrierOn);
    QCOMPARE(f.session.rows().timestamp(0), carrierOn);
}

// A failing step must not leave the notice disarmed for the rest of the run.
void TestCaptureSession::rearmsEvenWhenArchiveFails()
{
    Fixture f;
    f.receive(CaptureMode::Text, "AB\n");
    // Replaces the fixture's receiver, so no "archive" entry is written in this test.
    f.session.setArchiveReceiver([](ArchivedLog) { throw std::runtime_error("Cannot create page"); });
    FakeFlags port(f.calls, { false, false, true, true, true });
    // The receiver's exception has to reach the caller, not be swallowed on the way to re-arming.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.session.recordModemLineChanges(port));
    // RI was set but is not read, as the exception came before its turn. The re-arm still follows.
    QCOMPARE(f.calls, (QStringList { u"CTS"_s, u"DSR"_s, u"DCD"_s, u"carrier"_s, u"rearm"_s }));
}

void TestCaptureSession::archiveHandsOverRowsWithOneReset_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QStringList>("archived");
    QTest::newRow("closed rows") << QByteArray("AB\r\nCD\n") << QStringList { u"AB"_s, u"CD"_s };
    QTest::newRow("an open row as it stands") << QByteArray("x\ny") << QStringList { u"x"_s, u"y"_s };
    // A lone line feed makes a row with empty text, and a log with such a row is not an empty log.
    QTest::newRow("an empty Data row") << QByteArray("\n") << QStringList { QString() };
}

void TestCaptureSession::archiveHandsOverRowsWithOneReset()
{
    QFETCH(QByteArray, received);
    QFETCH(QStringList, archived);

    Fixture f;
    // Moves away from the moment the session was made, so the start time checked below can only
    // come from the first row.
    f.clock.advance(1min);
    const QDateTime firstRow = f.clock.now();
    f.receive(CaptureMode::Text, received);
    f.clock.advance(1min);
    // Attached after the bytes were received, so it counts only what archiving does to the model.
    QSignalSpy resets(&f.session.rows(), &QAbstractItemModel::modelAboutToBeReset);

    std::optional<ArchivedLog> log = f.session.archiveLog();
    QVERIFY(log && log->rows);
    QCOMPARE(rowsOf(*log->rows), archived);
    QCOMPARE(log->rows->rowCount(), int(archived.size())); // all of them shown on the page
    QCOMPARE(log->startTime, firstRow);
    QCOMPARE(resets.size(), 1);
    QCOMPARE(f.session.rows().storedRowCount(), 0);
    QVERIFY(!f.session.hasOpenRow());
    QVERIFY(f.calls.isEmpty()); // handed back, not to the receiver

    // The next byte is the first row of a fresh log.
    f.clock.advance(1min);
    // Two minutes after the first log began: a start time kept from that log would fail below.
    const QDateTime next = f.clock.now();
    f.receive(CaptureMode::Text, "z");
    QCOMPARE(f.rows(), QStringList { u"z"_s });
    QCOMPARE(f.session.logStartTime(), next);
    // The archived rows are a model of their own, and the new byte must not show up in them.
    QCOMPARE(rowsOf(*log->rows), archived);
}

void TestCaptureSession::archiveOfEmptyLogGivesNothing()
{
    Fixture f;
    // A carriage return alone makes no row in Text, so bytes have come but the log is still empty.
    f.receive(CaptureMode::Text, "\r");
    QSignalSpy resets(&f.session.rows(), &QAbstractItemModel::modelAboutToBeReset);
    // No log is returned and the model is not reset, which spares a view a needless refresh.
    QVERIFY(!f.session.archiveLog());
    QCOMPARE(resets.size(), 0);
    QVERIFY(f.calls.isEmpty());
}

// A QCoreApplication is enough: it supplies the event loop that the session's timers need, without
// a display.
QTEST_GUILESS_MAIN(TestCaptureSession)
#include "tst_capturesession.moc"
