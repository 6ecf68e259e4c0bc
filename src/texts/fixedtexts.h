#pragma once

#include <QByteArrayView>
#include <QStringView>

// The texts a file keeps or a user relies on, byte for byte: captions, messages, marker rows,
// settings keys. Settings files, exported logs and people's habits depend on them (tooltips and
// state lines free to change are written with tr() where they are used): change one only on
// purpose, and never "fix" a spelling
// here (the success message's "succesfully" stands as users have always seen it).
// Placeholders are QString::arg() markers.
namespace FixedText {

// The settings file: its name, sections and keys.
namespace Settings {
    inline constexpr QStringView fileName = u"Vantreel.ini";
    inline constexpr QStringView serialSection = u"Serial";
    inline constexpr QStringView displaySection = u"Display";
    inline constexpr QStringView internetSection = u"Internet";
    inline constexpr QStringView comportKey = u"Comport";
    inline constexpr QStringView baudrateKey = u"Baudrate";
    inline constexpr QStringView protocolKey = u"Protocol";
    inline constexpr QStringView fgColorKey = u"FgColor";
    inline constexpr QStringView bgColorKey = u"BgColor";
    inline constexpr QStringView leftKey = u"Left";
    inline constexpr QStringView topKey = u"Top";
    inline constexpr QStringView widthKey = u"Width";
    inline constexpr QStringView heightKey = u"Height";
    inline constexpr QStringView millisecondsKey = u"Milliseconds";
    inline constexpr QStringView timeFormatKey = u"TimeFormat";
    inline constexpr QStringView hexAsciiKey = u"HexAscii";
    inline constexpr QStringView utf8Key = u"Utf8";
    inline constexpr QStringView ansiColoursKey = u"AnsiColours";
    inline constexpr QStringView visibleDelKey = u"VisibleDel";
    inline constexpr QStringView ntpServerKey = u"NTP Server";
    inline constexpr QStringView deviceKey = u"Device";
    inline constexpr QStringView networkPortsKey = u"NetworkPorts";
    inline constexpr QStringView reconnectKey = u"Reconnect";
    inline constexpr QStringView defaultNtpServer = u"pool.ntp.org";
    // The line keys of [Serial]; a text value is one of its list, the first being the default.
    inline constexpr QStringView dataBitsKey = u"DataBits";
    inline constexpr QStringView parityKey = u"Parity";
    inline constexpr QStringView stopBitsKey = u"StopBits";
    inline constexpr QStringView flowControlKey = u"FlowControl";
    inline constexpr QStringView dtrKey = u"DTR";
    inline constexpr QStringView rtsKey = u"RTS";
    inline constexpr QStringView parityValues[] = { u"None", u"Even", u"Odd", u"Mark", u"Space" };
    inline constexpr QStringView stopBitsValues[] = { u"1", u"1.5", u"2" };
    inline constexpr QStringView flowControlValues[] = { u"None", u"RtsCts", u"XonXoff" };
    inline constexpr QStringView logSection = u"Log";
    inline constexpr QStringView logFileKey = u"File";

    // %1 section, %2 key, %3 file.
    inline constexpr QStringView cannotStore = u"The setting [%1] %2 cannot be stored in the settings file %3.";
    // %1 file, %2 one of the reasons below or the system's text.
    inline constexpr QStringView cannotWrite = u"The settings file %1 cannot be written: %2.";
    inline constexpr QStringView isFolder = u"it is a folder";
    inline constexpr QStringView notRegularFile = u"it is not a regular file";
    inline constexpr QStringView readOnly = u"it is read-only";
    inline constexpr QStringView unreadable = u"it could not be read, and replacing it would lose its content";
} // namespace Settings

// The list's columns and the marker rows the capture writes into the log.
namespace Log {
    inline constexpr QStringView timestampColumn = u"Timestamp";
    inline constexpr QStringView dataColumn = u"Data";
    inline constexpr QByteArrayView ctsChanged = "<< CTS STATE CHANGE >>";
    inline constexpr QByteArrayView dsrChanged = "<< DSR STATE CHANGE >>";
    inline constexpr QByteArrayView dcdChanged = "<< DCD STATE CHANGE >>";
    inline constexpr QByteArrayView riChanged = "<< RI STATE CHANGE >>";
    // A loss marker is "<< " count " " what " >>", the singular form for a count of 1.
    inline constexpr QByteArrayView lossMarkerOpen = "<< ";
    inline constexpr QByteArrayView lossMarkerClose = " >>";
    inline constexpr QByteArrayView overrun[] = { "BYTES LOST: OVERRUN", "BYTE LOST: OVERRUN" };
    inline constexpr QByteArrayView driverBufferFull[]
        = { "BYTES LOST: DRIVER BUFFER FULL", "BYTE LOST: DRIVER BUFFER FULL" };
    inline constexpr QByteArrayView receiveBufferFull[]
        = { "BYTES LOST: RECEIVE BUFFER FULL", "BYTE LOST: RECEIVE BUFFER FULL" };
    inline constexpr QByteArrayView framingErrors[] = { "FRAMING ERRORS", "FRAMING ERROR" };
    inline constexpr QByteArrayView parityErrors[] = { "PARITY ERRORS", "PARITY ERROR" };
    inline constexpr QByteArrayView breaksReceived[] = { "BREAKS RECEIVED", "BREAK RECEIVED" };
    // The device went away, and came back at the same path.
    inline constexpr QByteArrayView portLost = "<< PORT LOST >>";
    inline constexpr QByteArrayView portReopened = "<< PORT REOPENED >>";
} // namespace Log

// The serial port's messages; %1 is always the port and its device, "pts/3 (/dev/pts/3)".
namespace Port {
    inline constexpr QStringView noPortChosen = u"none"; // the port number 0, as shown
    inline constexpr QStringView doesNotExist = u"Serial port %1 does not exist";
    // %2 the port number.
    inline constexpr QStringView noDeviceForNumber = u"Serial port %1 does not exist: no device has the port number %2";
    inline constexpr QStringView inUse = u"Serial port %1 is in use by another program";
    // %2 what the user can do about it.
    inline constexpr QStringView permissionDenied = u"Serial port %1 cannot be opened: permission denied; %2";
    // Here %1 is the group that owns the device.
    inline constexpr QStringView joinGroupHint = u"the user needs to be in the group that owns the device, \"%1\" "
                                                 u"(sudo usermod -aG %1 $USER, then log in again)";
    // %2 the rate, %3 the system's text.
    inline constexpr QStringView baudRefused = u"Serial port %1 does not accept the baud rate %2: %3";
    // %2 the system's text.
    inline constexpr QStringView cannotOpen = u"Serial port %1 cannot be opened: %2";
    // %2 why: the system's text or the one below.
    inline constexpr QStringView lost = u"Serial port %1 was lost: %2; the port is closed";
    inline constexpr QStringView hungUp = u"the device hung up";
    // Reasons in cannotOpen; %1 the lock folder, %2 the system's text.
    inline constexpr QStringView pathTooLong = u"the device path is too long";
    inline constexpr QStringView lockFolderUnwritable = u"cannot write the lock file in %1: %2";
    // %2 the setting, one of the four below; %3 the system's text.
    inline constexpr QStringView lineSettingRefused = u"Serial port %1 does not accept %2: %3";
    inline constexpr QStringView lineSettingRefusedPlain = u"Serial port %1 does not accept %2";
    inline constexpr QStringView dataBitsSetting = u"%1 data bits";
    inline constexpr QStringView paritySetting = u"%1 parity"; // %1 one of parityWords
    inline constexpr QStringView stopBitsSetting = u"%1 stop bits";
    inline constexpr QStringView flowControlSetting = u"%1 flow control"; // %1 one of flowControlWords
    inline constexpr QStringView parityWords[] = { u"no", u"even", u"odd", u"mark", u"space" };
    inline constexpr QStringView flowControlWords[] = { u"no", u"RTS/CTS", u"XON/XOFF" };
    inline constexpr QStringView noSuchSetting = u"the system has no such setting";
    // While a lost device is waited for, what keeps it from being opened again. %1 the program
    // that has it open, %2 its process number.
    inline constexpr QStringView heldBy = u"in use by %1, pid %2";
    inline constexpr QStringView otherDeviceThere = u"another device is there now";
    // A bare pseudo-terminal once lost; %1 the port as its button shows it.
    inline constexpr QStringView pseudoTerminalGone
        = u"Lost: %1; a pseudo-terminal does not come back; choose it again";
    // Network ports. %1 what was typed; the second part says what is wrong with it.
    inline constexpr QStringView badAddress = u"\"%1\" is not a network port address: %2";
    inline constexpr QStringView addressNoScheme = u"it starts with neither rfc2217:// nor socket://";
    inline constexpr QStringView addressNoHost = u"the host name is missing";
    inline constexpr QStringView addressBadHost = u"the host name \"%1\" is not valid";
    inline constexpr QStringView addressBadBrackets = u"an IPv6 address needs its closing ]";
    inline constexpr QStringView addressNoPort = u"the TCP port number is missing (host:port)";
    inline constexpr QStringView addressBadPort = u"the TCP port \"%1\" is not a number from 1 to 65535";
    inline constexpr QStringView addressTrailing = u"nothing may follow the port number";
    // Reasons in cannotOpen and lost for a network port; %1 the host and port.
    inline constexpr QStringView connectionRefused = u"%1 refused the connection";
    inline constexpr QStringView hostNotFound = u"the host of %1 was not found";
    inline constexpr QStringView connectTimedOut = u"%1 did not answer within %2 seconds";
    inline constexpr QStringView serverClosed = u"the server %1 closed the connection";
    inline constexpr QStringView networkError = u"the connection to %1 failed: %2";
    // RFC 2217: the server did not confirm a setting in time (%2 the setting); or broke the protocol.
    inline constexpr QStringView serverNoComPort = u"the server does not offer port control (RFC 2217)";
    inline constexpr QStringView notConfirmed = u"the server did not confirm it within %1 seconds";
    inline constexpr QStringView baudRateSetting = u"the baud rate %1";
    inline constexpr QStringView outputLinesSetting = u"DTR/RTS";
    inline constexpr QStringView protocolFault = u"the server broke the Telnet protocol: %1";
    inline constexpr QStringView subnegotiationTooLong = u"a sub-negotiation longer than %1 bytes";
    inline constexpr QStringView commandFlood = u"more than %1 Telnet commands without data";
    // The state of a network port while its server is being reached; %1 the address.
    inline constexpr QStringView connecting = u"Connecting to %1";
} // namespace Port

// Time Sync's socket errors, numbered as Winsock numbers them on every platform.
namespace TimeSync {
    // %1 the number, %2 the description.
    inline constexpr QStringView socketError = u"Socket Error # %1\r\n%2";
    inline constexpr QStringView cannotAllocateSocket = u"Cannot allocate socket.";
} // namespace TimeSync

// The window's captions and messages.
namespace Window {
    inline constexpr QStringView title = u"Vantreel"; // also every message box's title
    inline constexpr QStringView portButton = u"COM1"; // until the settings are read
    inline constexpr QStringView baudButton = u"9600";
    inline constexpr QStringView modeButton = u"Mode"; // a capture mode other than Text or Binary
    inline constexpr QStringView fontButton = u"Font";
    inline constexpr QStringView textColorButton = u"Foreground";
    inline constexpr QStringView backgroundColorButton = u"Background";
    inline constexpr QStringView archive = u"Clear";
    inline constexpr QStringView closePage = u"Close";
    inline constexpr QStringView exportButton = u"Export...";
    inline constexpr QStringView syncButton = u"Time Sync";
    inline constexpr QStringView currentPage = u"Current";
    inline constexpr QStringView copy = u"Copy";
    inline constexpr QStringView selectAll = u"Select All";
    inline constexpr QStringView otherPort = u"Other...";
    inline constexpr QStringView overflowButton = u"\u00BB";
    inline constexpr QStringView overflowToolTip = u"More buttons";
    inline constexpr QStringView otherPortInUse = u"Other (%1)..."; // %1 the device opened by path
    inline constexpr QStringView otherPortTitle = u"Other Port";
#ifdef Q_OS_WIN
    inline constexpr QStringView otherPortPrompt = u"COM name or device path:";
#else
    inline constexpr QStringView otherPortPrompt = u"Device path:";
#endif
    inline constexpr QStringView showMilliseconds = u"Show Milliseconds";
    inline constexpr QStringView timeFormatMenu = u"Timestamps";
    inline constexpr QStringView timeFormatDateTime = u"Date and Time";
    inline constexpr QStringView timeFormatTimeOnly = u"Time Only";
    inline constexpr QStringView timeFormatSinceStart = u"Since the Log Began";
    inline constexpr QStringView timeFormatSincePrevious = u"Since the Previous Row";
    inline constexpr QStringView showHexAscii = u"Show ASCII Beside Hex";
    inline constexpr QStringView showUtf8 = u"Show UTF-8 Characters";
    inline constexpr QStringView showAnsiColours = u"Show ANSI Colours";
    inline constexpr QStringView showVisibleDel = u"Show DEL as [7F]";
    inline constexpr QStringView textMode = u"Text";
    inline constexpr QStringView binaryMode = u"Binary";
    inline constexpr QStringView logFilesFilter = u"Log files (*.log)";
    inline constexpr QStringView allFilesFilter = u"All files (*)";
    inline constexpr QStringView logSuffix = u"log";
    inline constexpr QStringView timeSynchronized = u"Time synchronized succesfully";
    inline constexpr QStringView timeServerTitle = u"NTP Server";
    inline constexpr QStringView timeServerPrompt = u"Please enter a valid address of a NTP server";
    inline constexpr QStringView otherBaudRate = u"Other...";
    inline constexpr QStringView otherBaudRateInUse = u"Other (%1)..."; // %1 the rate
    inline constexpr QStringView lineSettings = u"Line settings...";
    inline constexpr QStringView baudRateTitle = u"Baud Rate";
    inline constexpr QStringView baudRatePrompt = u"Bits per second:";
    inline constexpr QStringView logToFile = u"Log to File...";
    // A port menu entry another program has open: %1 the device's name, %2 the program.
    inline constexpr QStringView portInUse = u"%1 \u2014 in use by %2";
} // namespace Window

// The port chooser, asked when the settings name port 0.
namespace PortChooser {
    inline constexpr QStringView title = u"Select Port";
    inline constexpr QStringView notValid = u"The configured serial port is not valid.";
    inline constexpr QStringView chooseAnother = u"Please choose another port.";
    inline constexpr QStringView ok = u"OK";
    inline constexpr QStringView cancel = u"Cancel";
    inline constexpr QStringView cancelled
        = u"No serial port chosen: the port number is 0 and the choice was cancelled";
    inline constexpr QStringView nothingToChoose
        = u"No serial port chosen: the port number is 0 and the system lists no serial port to choose from";
} // namespace PortChooser

// The line settings dialog of the baud menu.
namespace LineDialog {
    inline constexpr QStringView title = u"Line Settings";
    inline constexpr QStringView dataBits = u"Data bits:";
    inline constexpr QStringView parity = u"Parity:";
    inline constexpr QStringView stopBits = u"Stop bits:";
    inline constexpr QStringView flowControl = u"Flow control:";
    inline constexpr QStringView flowControlChoices[] = { u"None", u"RTS/CTS", u"XON/XOFF" };
    inline constexpr QStringView raiseDtr = u"Raise DTR at opening";
    inline constexpr QStringView raiseRts = u"Raise RTS at opening";
    // The tooltip of the 1.5 stop bits entry, shown but not offered where the system cannot frame them.
    inline constexpr QStringView noOneAndHalfStopBits = u"This system's serial driver has no 1.5 stop bits";
    // Under the choices, for a socket:// port.
    inline constexpr QStringView notApplied
        = u"A raw TCP (socket://) port carries bytes only: these settings do not reach its line.";
} // namespace LineDialog

// Export's failures; %1 the file's full path.
namespace Export {
    inline constexpr QStringView cannotCreate = u"Cannot create file %1";
    inline constexpr QStringView notRegularFile = u"Cannot create file %1: it is not a regular file";
    inline constexpr QStringView writeError = u"Stream write error";
    inline constexpr QStringView isLogFile = u"Cannot create file %1: rows are being logged to it";
} // namespace Export

// Logging to a file; %1 the file's full path, %2 the reason.
namespace LogFile {
    inline constexpr QStringView cannotWrite = u"Cannot write to log file %1: %2";
    inline constexpr QStringView notRegularFile = u"it is not a regular file";
    inline constexpr QStringView replaced
        = u"Log file %1 was replaced or removed by another program; rows from now on go to a new file there";
} // namespace LogFile

// Rows beyond the memory budget kept on disk; %1 the folder or file, %2 the reason.
namespace RowStorage {
    inline constexpr QStringView cannotWrite
        = u"Cannot keep rows on disk in %1: %2. New rows stay in memory, and Vantreel tries the disk again in a minute";
    inline constexpr QStringView cannotRead = u"Cannot read rows back from %1: %2. They are shown as zero bytes";
} // namespace RowStorage

// Why a folder of the user's own was refused (the reason in a RowStorage message).
namespace PrivateFolder {
    inline constexpr QStringView isLink = u"it is a symbolic link";
    inline constexpr QStringView notOwn = u"it belongs to another user";
    inline constexpr QStringView cannotMake = u"cannot create the folder";
} // namespace PrivateFolder

} // namespace FixedText
