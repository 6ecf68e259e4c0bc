#include "windowfixture.h"

#include "errorreport.h"
#include "portnames.h"
#include "rowmodel.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

WindowFixture::WindowFixture(const QString &folder)
    : m_folder(folder.isEmpty() ? m_dir.path() : folder)
{
    m_previousFolder = QDir::currentPath();
    QDir::setCurrent(m_folder);
    PortNames::setDeviceOverride(1, pty.slavePath());
    systemPorts = { { 1, pty.slavePath(), QStringLiteral("Pseudo-terminal") } };
    ErrorReport::setPresenter([this](const QString &text) { errors.append(text); });
}

WindowFixture::~WindowFixture()
{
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
    QFile file(settingsPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write the settings file");
}

QByteArray WindowFixture::settingsBytes() const
{
    QFile file(settingsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint16 WindowFixture::portOf(const PseudoTerminal &pty)
{
    return quint16(1000 + pty.slaveIndex());
}

Form1 &WindowFixture::start()
{
    Form1::Dependencies dependencies;
    dependencies.clockSetter = &clockSetter;
    dependencies.listPorts = [this] { return systemPorts; };
    m_window = std::make_unique<Form1>(dependencies);
    m_window->show();
    return *m_window;
}

void WindowFixture::closeWindow()
{
    m_window->close();
}

bool WindowFixture::waitForRows(int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (m_window->rows().rowCount() < count && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    return m_window->rows().rowCount() >= count;
}

QStringList WindowFixture::dataTexts() const
{
    QStringList texts;
    for (qsizetype row = 0; row < m_window->rows().storedRowCount(); ++row)
        texts.append(m_window->rows().dataText(row));
    return texts;
}

void typeFileName(QDialog &fileDialog, const QString &path)
{
    // selectFile() takes effect only once the dialog's folder model has loaded.
    auto *edit = fileDialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!edit)
        qFatal("the file dialog has no name field");
    edit->setText(path);
}

void answerNextDialog(bool accept, std::function<void(QDialog &)> prepare)
{
    // Polls: the dialog opens inside the handler, after this returns.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, accept, prepare] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        if (prepare)
            prepare(*dialog);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    poll->start();
}
