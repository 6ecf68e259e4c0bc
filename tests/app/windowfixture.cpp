/*
 * Drives a main window in tests the way a user would: the constructor prepares a working folder, a
 * pseudo-terminal as port 1 and a list that collects errors, start() builds the window, and the
 * choosing methods press its buttons and trigger menu entries. Call start() before any method that
 * touches the window or its parts. A modal dialog blocks the press that opens it, so its answer is
 * armed first and given by a timer that runs in the dialog's own event loop. The current folder,
 * error presenter and device overrides are process-wide, so only one fixture should live at a
 * time.
 */
#include "windowfixture.h"

#include "capturesession.h"
#include "comport.h"
#include "errorreport.h"
#include "loglistview.h"
#include "mousepressbutton.h"
#include "portnames.h"
#include "rowmodel.h"
#include "sntpclient.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

namespace {

// A part with the right name but another type is not found either. Ending the run here names the
// missing part, where a null pointer would crash later in some test.
template <typename Part> Part *partOf(QObject &window, const char *name)
{
    auto *part = window.findChild<Part *>(QString::fromLatin1(name));
    if (!part)
        qFatal("the window has no %s", name);
    return part;
}

// Finds an entry by its data, not its text, so labels can change freely. The first match wins, and
// a missing entry ends the run.
QAction *entryWithData(QMenu *menu, const QVariant &data)
{
    for (QAction *action : menu->actions())
        if (action->data() == data)
            return action;
    qFatal("the menu has no such entry");
}

} // namespace

// The pointers belong to the window and are valid only while it lives; start() replaces the whole
// set along with the window.
WindowParts::WindowParts(MainWindow &window)
    : window(window)
    , buttonPanel(partOf<QWidget>(window, "buttonPanel"))
    , portButton(partOf<MousePressButton>(window, "portButton"))
    , baudButton(partOf<MousePressButton>(window, "baudButton"))
    , modeButton(partOf<MousePressButton>(window, "modeButton"))
    , fontButton(partOf<QPushButton>(window, "fontButton"))
    , textColorButton(partOf<QPushButton>(window, "textColorButton"))
    , backgroundColorButton(partOf<QPushButton>(window, "backgroundColorButton"))
    , clearCloseButton(partOf<QPushButton>(window, "clearCloseButton"))
    , exportButton(partOf<QPushButton>(window, "exportButton"))
    , syncButton(partOf<MousePressButton>(window, "syncButton"))
    , pages(partOf<QTabWidget>(window, "pages"))
    , currentPage(partOf<QWidget>(window, "currentPage"))
    , currentLog(partOf<LogListView>(window, "currentLog"))
    , port(partOf<ComPort>(window, "port"))
    , session(partOf<CaptureSession>(window, "session"))
    , timeClient(partOf<SntpClient>(window, "timeClient"))
    , portMenu(partOf<QMenu>(window, "portMenu"))
    , baudMenu(partOf<QMenu>(window, "baudMenu"))
    , modeMenu(partOf<QMenu>(window, "modeMenu"))
    , logMenu(partOf<QMenu>(window, "logMenu"))
    , archiveAction(partOf<QAction>(window, "archiveAction"))
    , closePageAction(partOf<QAction>(window, "closePageAction"))
    , copyAction(partOf<QAction>(window, "copyAction"))
    , selectAllAction(partOf<QAction>(window, "selectAllAction"))
    , textModeAction(partOf<QAction>(window, "textModeAction"))
    , binaryModeAction(partOf<QAction>(window, "binaryModeAction"))
{ }

RowModel &WindowParts::rows() const
{
    return session->rows();
}

// The initialiser of m_folder reads m_dir, so m_dir has to be declared before it. A test that
// passes its own folder can run several fixtures in turn on the same settings file.
WindowFixture::WindowFixture(const QString &folder)
    : m_folder(folder.isEmpty() ? m_dir.path() : folder)
{
    m_previousFolder = QDir::currentPath();
    QDir::setCurrent(m_folder);
    PortNames::setDeviceOverride(1, pty.slavePath());
    systemPorts = { { 1, pty.slavePath(), QStringLiteral("Pseudo-terminal") } };
    // The presenter captures this fixture, which is why the destructor has to remove it.
    ErrorReport::setPresenter([this](const QString &text) { errors.append(text); });
}

WindowFixture::~WindowFixture()
{
    // The parts go before the window they point into, and the window before the presenter, so an
    // error reported while it is torn down still lands in the list. Leaving the folder comes last,
    // but before m_dir itself is destroyed.
    m_parts.reset();
    m_window.reset();
    ErrorReport::setPresenter({});
    PortNames::clearDeviceOverrides();
    QDir::setCurrent(m_previousFolder);
}

QString WindowFixture::settingsPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("Vantreel.ini"));
}

void WindowFixture::writeSettings(const QByteArray &bytes) const
{
    // Opened without text mode, so line endings reach the file exactly as the test wrote them.
    QFile file(settingsPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write the settings file");
}

QByteArray WindowFixture::settingsBytes() const
{
    QFile file(settingsPath());
    // A missing file and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint16 WindowFixture::portOf(const PseudoTerminal &pty)
{
    // Slave index 4 gives 1004; numbers from 1000 up stay clear of the fixture's own port 1.
    return quint16(1000 + pty.slaveIndex());
}

MainWindow &WindowFixture::start()
{
    MainWindow::Dependencies dependencies;
    dependencies.clockSetter = &clockSetter;
    // The window gets a pointer and a lambda into this fixture, so it must not outlive it. The
    // list is read afresh on each call, which lets choosePort() add ports after the start.
    dependencies.listPorts = [this] { return systemPorts; };
    dependencies.memoryBudget = memoryBudget;
    m_parts.reset();
    m_window = std::make_unique<MainWindow>(dependencies);
    m_parts = std::make_unique<WindowParts>(*m_window);
    m_window->show();
    return *m_window;
}

void WindowFixture::choosePort(quint16 number)
{
    const bool offered = std::any_of(systemPorts.cbegin(), systemPorts.cend(),
        [number](const PortNames::SystemPort &port) { return port.number == number; });
    // Listed before the press, so that a menu filled on the press can offer the port.
    if (!offered)
        systemPorts.append({ number, PortNames::devicePath(number).value_or(QString()), QStringLiteral("Chosen") });
    QTest::mousePress(m_parts->portButton, Qt::LeftButton);
    // The menu is closed again and the entry triggered directly, which does not depend on where
    // the menu appears on screen.
    m_parts->portMenu->close();
    entryWithData(m_parts->portMenu, uint(number))->trigger();
}

void WindowFixture::chooseBaudRate(qint32 rate)
{
    QTest::mousePress(m_parts->baudButton, Qt::LeftButton);
    m_parts->baudMenu->close();
    entryWithData(m_parts->baudMenu, rate)->trigger();
}

void WindowFixture::chooseMode(CaptureMode mode)
{
    QTest::mousePress(m_parts->modeButton, Qt::LeftButton);
    m_parts->modeMenu->close();
    entryWithData(m_parts->modeMenu, int(mode))->trigger();
}

void WindowFixture::chooseBackgroundColor(const QColor &color)
{
    answerNextDialog(true, [color](QDialog &dialog) { static_cast<QColorDialog &>(dialog).setCurrentColor(color); });
    QTest::mouseClick(m_parts->backgroundColorButton, Qt::LeftButton);
}

void WindowFixture::exportTo(const QString &path)
{
    answerNextDialog(true, [path](QDialog &dialog) { typeFileName(dialog, path); });
    QTest::mouseClick(m_parts->exportButton, Qt::LeftButton);
}

// The timer belongs to the window, so an answer that is never needed goes away with it. Boxes
// without the wanted button are left open and polling goes on; `asked` must stay valid until the
// box is answered.
void WindowFixture::answerNextMessageBox(QMessageBox::StandardButton answer, QString *asked)
{
    auto *poll = new QTimer(m_window.get());
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer, asked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->button(answer))
            return;
        poll->stop();
        poll->deleteLater();
        if (asked)
            *asked = box->text();
        box->button(answer)->click();
    });
    poll->start();
}

void WindowFixture::closeWindow()
{
    m_window->close();
}

bool WindowFixture::waitForRows(int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (m_parts->rows().rowCount() < count && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    // Counts once more after the loop, so rows that came during the last wait are not missed. More
    // rows than asked for also pass.
    return m_parts->rows().rowCount() >= count;
}

QStringList WindowFixture::dataTexts() const
{
    QStringList texts;
    for (qsizetype row = 0; row < m_parts->rows().storedRowCount(); ++row)
        texts.append(m_parts->rows().dataText(row));
    return texts;
}

void typeFileName(QDialog &fileDialog, const QString &path)
{
    // selectFile() takes effect only once the dialog's folder model has loaded.
    auto *edit = fileDialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    // The field exists in Qt's own file dialog only; a native one would end the run here.
    if (!edit)
        qFatal("the file dialog has no name field");
    edit->setText(path);
}

void answerNextDialog(bool accept, const std::function<void(QDialog &)> &prepare)
{
    // Polls: the dialog opens inside the handler, after this returns.
    auto *poll = new QTimer;
    poll->setInterval(10);
    // Everything is captured by value because the timer fires after this function has returned.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, accept, prepare] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped first, so that no second tick answers again if `prepare` lets events run.
        // Deletion is deferred because this lambda is still running inside the timer's signal.
        poll->stop();
        poll->deleteLater();
        if (prepare)
            prepare(*dialog);
        if (accept)
            dialog->accept();
        // A dialog may refuse to be accepted and stay open, as a file dialog does with an unusable
        // name. Rejecting it then ends its event loop, so the test fails on its checks and does
        // not hang.
        if (!accept || dialog->isVisible())
            dialog->reject();
    });
    poll->start();
}
