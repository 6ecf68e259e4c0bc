// Win32SerialDevice under Wine, reading real pseudo-terminals: run.sh maps COM5 to COM7 to
// the slaves of three pairs whose masters ptyfeeder holds, and ptyfeeder writes to them or
// hangs up when asked through files in a shared folder.
//
// Under Wine, COM1 to COM4 are the host's /dev/ttyS0 to /dev/ttyS3: never open them here.
// Only COM5, COM6, COM7 (pseudo-terminals) and COM200 (absent) are ever opened.

#include "harness.h"
#include "private/comdevice.h"
#include "private/win32serialdevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using namespace std::chrono_literals;
using Harness::section;
using Harness::utf8;
using Bytes = std::vector<std::byte>;
using Device = Win32SerialDevice;

constexpr std::uint16_t FedPort = 5;
constexpr std::uint16_t HungUpPort = 6;
constexpr std::uint16_t HungUpWhileReadingPort = 7;
constexpr std::uint16_t AbsentPort = 200;
// Longer than run.sh lets the test run: a read that should end by itself and does not fails
// the test by its timeout.
constexpr auto Forever = std::chrono::hours(1);

// ptyfeeder's stream: the byte values 0 to 255 over and over for seed 0, else a linear
// congruential generator's top byte.
Bytes stream(std::size_t count, std::uint32_t seed)
{
    Bytes bytes(count);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < count; ++i) {
        if (seed == 0) {
            bytes[i] = std::byte(i & 0xff);
        } else {
            state = state * 1664525u + 1013904223u;
            bytes[i] = std::byte(state >> 24);
        }
    }
    return bytes;
}

// Asks ptyfeeder for things through numbered files in the shared folder.
class Feeder
{
public:
    static std::optional<Feeder> fromEnvironment()
    {
        // Read before any thread starts, and nothing here sets the environment.
        const char *folder = std::getenv("VANTREEL_TEST_FEEDER"); // NOLINT(concurrency-mt-unsafe)
        if (!folder || !*folder)
            return std::nullopt;
        std::string path = std::string("Z:") + folder; // Wine's drive for the host's root
        for (char &c : path)
            c = c == '/' ? '\\' : c;
        return Feeder(path);
    }

    // Starts a request; finished() waits for it.
    int start(const std::string &request)
    {
        const std::string path = m_folder + "\\request." + std::to_string(++m_number);
        {
            std::ofstream out(path + ".tmp");
            out << request << '\n';
        }
        MoveFileA((path + ".tmp").c_str(), path.c_str());
        return m_number;
    }

    // ptyfeeder's answer ("ok" when done), or nothing after half a minute.
    std::optional<std::string> finished(int number)
    {
        const std::string path = m_folder + "\\done." + std::to_string(number);
        for (int i = 0; i < 3000; ++i) {
            std::ifstream in(path);
            std::string answer;
            if (in && std::getline(in, answer))
                return answer;
            Sleep(10);
        }
        return std::nullopt;
    }

    bool run(const std::string &request) { return finished(start(request)) == std::string("ok"); }

private:
    explicit Feeder(std::string folder)
        : m_folder(std::move(folder))
    { }

    std::string m_folder;
    int m_number = 0;
};

struct Received
{
    Bytes bytes;
    int reads = 0;
    int interruptedReads = 0;
    int lostReports = 0;
};

// Reads until `count` bytes came, the device is lost, or nothing came for ten seconds.
// `beforeEachRead` runs before every read.
template <typename BeforeRead>
Received readUntil(Device &device, std::size_t count, std::size_t bufferSize, BeforeRead beforeEachRead)
{
    Received received;
    Bytes buffer(bufferSize);
    int idleReads = 0;
    while (received.bytes.size() < count && idleReads < 50) {
        beforeEachRead();
        const Device::ReadResult result = device.read(buffer, 200ms);
        ++received.reads;
        received.bytes.insert(received.bytes.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(result.count));
        received.interruptedReads += result.interrupted ? 1 : 0;
        idleReads = result.count == 0 ? idleReads + 1 : 0;
        if (result.lost) {
            std::printf("lost after %zu bytes: error %lu: %s\n", received.bytes.size(), result.error,
                utf8(result.message).c_str());
            ++received.lostReports;
            break;
        }
    }
    return received;
}

Received readUntil(Device &device, std::size_t count, std::size_t bufferSize = std::size_t(64) * 1024)
{
    return readUntil(device, count, bufferSize, [] {});
}

std::size_t firstDifference(const Bytes &actual, const Bytes &expected)
{
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
        ++i;
    return i;
}

void checkSameBytes(const Bytes &actual, const Bytes &expected, int line)
{
    Harness::checkEqual(actual.size(), expected.size(), "received count", line);
    const std::size_t at = firstDifference(actual, expected);
    Harness::check(at == std::min(actual.size(), expected.size()),
        "received bytes differ from byte " + std::to_string(at) + " on", line);
}

// A thread of the system's own: this MinGW build has no std::thread.
class Thread
{
public:
    explicit Thread(std::function<void()> body)
        : m_body(std::move(body))
        , m_handle(CreateThread(nullptr, 0, &Thread::run, this, 0, nullptr))
    { }
    ~Thread() { join(); }
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    void join()
    {
        if (!m_handle)
            return;
        WaitForSingleObject(m_handle, INFINITE);
        CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    static DWORD WINAPI run(void *self)
    {
        static_cast<Thread *>(self)->m_body();
        return 0;
    }

    std::function<void()> m_body;
    HANDLE m_handle;
};

// --- without a device ------------------------------------------------------------------

void testErrorFlags()
{
    section("line error flags");
    CHECK(Device::errorsFromFlags(0) == Device::Errors {});
    CHECK(!Device::errorsFromFlags(0).any());
    const Device::Errors all = Device::errorsFromFlags(CE_OVERRUN | CE_RXOVER | CE_FRAME | CE_RXPARITY | CE_BREAK);
    CHECK(all == (Device::Errors { 1, 1, 1, 1, 1 }));
    CHECK(Device::errorsFromFlags(CE_OVERRUN) == (Device::Errors { 1, 0, 0, 0, 0 }));
    CHECK(Device::errorsFromFlags(CE_RXOVER) == (Device::Errors { 0, 1, 0, 0, 0 }));
    CHECK(Device::errorsFromFlags(CE_FRAME) == (Device::Errors { 0, 0, 1, 0, 0 }));
    CHECK(Device::errorsFromFlags(CE_RXPARITY) == (Device::Errors { 0, 0, 0, 1, 0 }));
    CHECK(Device::errorsFromFlags(CE_BREAK) == (Device::Errors { 0, 0, 0, 0, 1 }));
    // Flags that are no reception error count as none.
    CHECK(!Device::errorsFromFlags(CE_TXFULL).any());
}

void testAbsentPort()
{
    section("opening an absent port");
    Device device;
    const Device::OpenResult result = device.open(AbsentPort, {});
    CHECK_EQ(result.device.cause, ComDevice::Cause::DoesNotExist);
    CHECK_EQ(result.failedStep, Device::Step::Open);
    CHECK_EQ(result.device.message, ComDevice::describeOpenError(AbsentPort, result.device.error).message);
    CHECK(!device.isOpen());
    Bytes buffer(16);
    const Device::ReadResult read = device.read(buffer, 0ms);
    CHECK(read.lost); // a closed device never pretends to wait for data
    CHECK_EQ(read.count, 0);
}

// --- on pseudo-terminals -----------------------------------------------------------------

void testSettings()
{
    section("settings: refused and accepted");
    Device device;
    // Wine hands the data size to the terminal, which has none below 5.
    Device::Settings fourBits;
    fourBits.dataBits = 4;
    const Device::OpenResult refused = device.open(FedPort, fourBits);
    CHECK_EQ(refused.failedStep, Device::Step::DataBits);
    CHECK_EQ(refused.device.cause, ComDevice::Cause::System);
    CHECK(refused.device.message.find(L"Serial port COM5 (\\\\.\\COM5) refused 4 data bits") == 0);
    CHECK(!device.isOpen());

    // A refused open let go of the device: it opens again.
    Device::Settings rare;
    rare.baudRate = 300;
    rare.stopBits = Device::StopBits::Two;
    rare.flowControl = Device::FlowControl::RtsCts;
    rare.dtr = false;
    const Device::OpenResult opened = device.open(FedPort, rare);
    CHECK(opened.ok());
    CHECK_EQ(opened.failedStep, Device::Step::None);
    CHECK(opened.device.message.empty());
    CHECK(device.isOpen());

    // Wine on a pseudo-terminal takes some framings and refuses others (the terminal keeps 8
    // data bits without parity); whichever it refuses is named as that setting. The data size
    // is refused at once, parity when read back.
    struct Case
    {
        const char *name;
        Device::Settings settings;
        Device::Step step;
    };
    const auto with = [](auto change) {
        Device::Settings settings;
        change(settings);
        return settings;
    };
    const Case cases[] = {
        { "7 data bits", with([](auto &s) { s.dataBits = 7; }), Device::Step::DataBits },
        { "6 data bits", with([](auto &s) { s.dataBits = 6; }), Device::Step::DataBits },
        { "5 data bits, 1.5 stop bits",
            with([](auto &s) { s.dataBits = 5, s.stopBits = Device::StopBits::OneAndHalf; }), Device::Step::DataBits },
        { "even parity", with([](auto &s) { s.parity = Device::Parity::Even; }), Device::Step::Parity },
        { "mark parity", with([](auto &s) { s.parity = Device::Parity::Mark; }), Device::Step::Parity },
        { "space parity", with([](auto &s) { s.parity = Device::Parity::Space; }), Device::Step::Parity },
        { "XON/XOFF", with([](auto &s) { s.flowControl = Device::FlowControl::XonXoff; }), Device::Step::FlowControl },
        { "RTS off", with([](auto &s) { s.rts = false; }), Device::Step::FlowControl },
    };
    for (const Case &c : cases) {
        const Device::OpenResult result = device.open(FedPort, c.settings);
        std::printf("%s: %s\n", c.name, result.ok() ? "accepted" : utf8(result.device.message).c_str());
        Harness::check(
            result.ok() || result.failedStep == c.step, std::string(c.name) + " refused as its own setting", __LINE__);
    }

    // Wine sets any baud rate on a pseudo-terminal; where one is refused, it is named.
    for (const std::uint32_t baud : { 0u, 123457u, 4000000u }) {
        Device::Settings odd;
        odd.baudRate = baud;
        const Device::OpenResult result = device.open(FedPort, odd);
        std::printf(
            "baud rate %u: %s\n", unsigned(baud), result.ok() ? "accepted" : utf8(result.device.message).c_str());
        CHECK(result.ok() || result.failedStep == Device::Step::BaudRate);
    }
}

void testNoModemLines()
{
    section("a device without modem lines");
    Device device;
    Bytes buffer(16);
    CHECK(device.read(buffer, 0ms).lost); // not open yet
    CHECK(device.open(FedPort, {}).ok());
    CHECK(device.waitsForEvents()); // until the driver shows otherwise
    const Device::ReadResult first = device.read(buffer, 50ms); // the closed device's loss is gone
    CHECK(!first.lost);
    CHECK_EQ(first.count, 0);
    CHECK(!device.modemLines().has_value());
    CHECK(!device.setOutputLines(false, false));
    CHECK(device.isOpen());
    CHECK(!device.errors().any());

    // Wine ends every event wait on a pseudo-terminal after a few milliseconds with nothing;
    // the device stops waking up for that and waits on the data alone.
    for (int i = 0; i < 50 && device.waitsForEvents(); ++i)
        CHECK(!device.read(buffer, 100ms).lost);
    CHECK(!device.waitsForEvents());
}

void testStreams(Feeder &feeder)
{
    section("reading: every byte value, then a megabyte, in order");
    // Bytes written while nobody has the port open may be dropped at opening; nothing below
    // depends on them, but they must not be mistaken for the stream.
    CHECK(feeder.run("send 0 100 99"));
    Device device;
    CHECK(device.open(FedPort, {}).ok());

    const int ramp = feeder.start("send 0 256 0");
    Received received = readUntil(device, 256);
    CHECK(feeder.finished(ramp) == std::string("ok"));
    Bytes expected = stream(256, 0);
    const Bytes older = stream(100, 99);
    if (received.bytes.size() >= older.size() && std::equal(older.begin(), older.end(), received.bytes.begin())) {
        // Kept from before opening: the older bytes, then the stream.
        expected.insert(expected.begin(), older.begin(), older.end());
        if (received.bytes.size() < expected.size()) {
            const Received rest = readUntil(device, expected.size() - received.bytes.size());
            received.bytes.insert(received.bytes.end(), rest.bytes.begin(), rest.bytes.end());
        }
    }
    checkSameBytes(received.bytes, expected, __LINE__);
    CHECK_EQ(received.lostReports, 0);

    const std::size_t megabyte = std::size_t(1024) * 1024;
    const int big = feeder.start("send 0 " + std::to_string(megabyte) + " 12345");
    received = readUntil(device, megabyte);
    CHECK(feeder.finished(big) == std::string("ok"));
    checkSameBytes(received.bytes, stream(megabyte, 12345), __LINE__);
    CHECK_EQ(received.lostReports, 0);

    // Nothing more comes than was sent.
    Bytes buffer(1024);
    CHECK_EQ(device.read(buffer, 300ms).count, 0);
}

void testInterrupt(Feeder &feeder)
{
    section("interrupt: a blocked read returns, interrupted reads keep their bytes");
    Device device;
    CHECK(device.open(FedPort, {}).ok());

    // Nothing to read: the read waits longer than the test may run, unless interrupted.
    Device::ReadResult blocked;
    std::atomic<bool> returned = false;
    Thread reader([&] {
        Bytes buffer(1024);
        blocked = device.read(buffer, Forever);
        returned = true;
    });
    Sleep(200);
    device.interrupt();
    reader.join();
    CHECK(returned);
    CHECK(blocked.interrupted);
    CHECK_EQ(blocked.count, 0);
    CHECK(!blocked.lost);

    // Without data and without interruption a read ends at its timeout.
    Bytes buffer(1024);
    const Device::ReadResult idle = device.read(buffer, 50ms);
    CHECK(!idle.interrupted);
    CHECK(!idle.lost);
    CHECK_EQ(idle.count, 0);

    // Interrupted before each read: every wait is cut short and its read cancelled, and
    // still no byte goes missing or out of order.
    const std::size_t size = std::size_t(256) * 1024;
    int request = feeder.start("send 0 " + std::to_string(size) + " 777");
    Received received = readUntil(device, size, 1000, [&] { device.interrupt(); });
    CHECK(feeder.finished(request) == std::string("ok"));
    checkSameBytes(received.bytes, stream(size, 777), __LINE__);
    CHECK_EQ(received.interruptedReads, received.reads); // each read answers the interrupt before it

    // The same with interruptions from another thread at any moment.
    std::atomic<bool> done = false;
    Thread interrupter([&] {
        while (!done) {
            device.interrupt();
            Sleep(1);
        }
    });
    request = feeder.start("send 0 " + std::to_string(size) + " 778");
    received = readUntil(device, size, 1000);
    done = true;
    interrupter.join();
    CHECK(feeder.finished(request) == std::string("ok"));
    checkSameBytes(received.bytes, stream(size, 778), __LINE__);
}

void testHangUp(Feeder &feeder)
{
    section("hang-up of the far end");
    Device device;
    CHECK(device.open(HungUpPort, {}).ok());
    const int sent = feeder.start("send 1 1000 31");
    const Received before = readUntil(device, 1000);
    CHECK(feeder.finished(sent) == std::string("ok"));
    checkSameBytes(before.bytes, stream(1000, 31), __LINE__);

    CHECK(feeder.run("hangup 1"));
    // Long reads: a loop that spins instead of waiting, or never hears of the hang-up,
    // needs far more calls than a device that reports it.
    Bytes buffer(1024);
    int calls = 0;
    Device::ReadResult result;
    while (calls < 6 && !result.lost) {
        result = device.read(buffer, 5s);
        ++calls;
    }
    std::printf("hang-up: %d read(s), error %lu: %s\n", calls, result.error, utf8(result.message).c_str());
    CHECK(result.lost);
    CHECK(calls <= 2);
    CHECK_EQ(result.count, 0);
    CHECK(result.error != 0);
    CHECK_EQ(result.message, ComDevice::systemErrorText(result.error));

    // Lost stays lost, at once, without waiting for the timeout of a read.
    const Device::ReadResult again = device.read(buffer, Forever);
    CHECK(again.lost);
    CHECK_EQ(again.error, result.error);
    CHECK(device.isOpen()); // until its owner closes it
    device.close();
    CHECK(!device.isOpen());
}

void testHangUpWhileReading(Feeder &feeder)
{
    section("hang-up of the far end during a read");
    Device device;
    CHECK(device.open(HungUpWhileReadingPort, {}).ok());
    Device::ReadResult result;
    Thread reader([&] {
        Bytes buffer(1024);
        result = device.read(buffer, Forever);
    });
    Sleep(200);
    CHECK(feeder.run("hangup 2"));
    reader.join();
    std::printf("hang-up during a read: error %lu: %s\n", result.error, utf8(result.message).c_str());
    CHECK(result.lost);
    CHECK(!result.interrupted);
    CHECK_EQ(result.count, 0);
    CHECK_EQ(result.message, ComDevice::systemErrorText(result.error));
}

void testMove(Feeder &feeder)
{
    section("moving an open device");
    Device first;
    CHECK(first.open(FedPort, {}).ok());
    Device second(std::move(first));
    CHECK(!first.isOpen()); // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move): the moved-from state is
                            // the point
    CHECK(second.isOpen());
    const int request = feeder.start("send 0 256 0");
    const Received received = readUntil(second, 256);
    CHECK(feeder.finished(request) == std::string("ok"));
    checkSameBytes(received.bytes, stream(256, 0), __LINE__);

    // Closed when the owner goes: the port opens again.
    second = Device();
    CHECK(!second.isOpen());
    Device other;
    CHECK(other.open(FedPort, {}).ok());
}

} // namespace

int wmain()
{
    testErrorFlags();
    testAbsentPort();
    std::optional<Feeder> feeder = Feeder::fromEnvironment();
    if (!feeder) {
        std::printf("SKIP pseudo-terminals: run.sh did not provide them\n");
        return Harness::finish();
    }
    testSettings();
    testNoModemLines();
    testStreams(*feeder);
    testInterrupt(*feeder);
    testMove(*feeder);
    testHangUp(*feeder);
    testHangUpWhileReading(*feeder);
    feeder->run("quit");
    return Harness::finish();
}
