/*
 * Ties the capture mode of the session to a button and its menu. The session holds the mode, and
 * each menu entry carries its own as data, so caption and check marks are worked out by comparing
 * the two. A mouse press and the key both go through choose(), which refreshes the marks before
 * the menu opens.
 */
#include "modecontrols.h"

#include "capturemode.h"
#include "capturesession.h"
#include "fixedtexts.h"
#include "menubutton.h"
#include "mousepressbutton.h"

#include <QAction>
#include <QMenu>

namespace {

constexpr QKeyCombination ModeMenuKey = Qt::ALT | Qt::Key_M;

} // namespace

ModeControls::ModeControls(CaptureSession &session, QWidget *panel)
    : QObject(panel)
    , m_session(session)
    , m_button(new MousePressButton(FixedText::Window::modeButton.toString(), panel))
    , m_menu(new QMenu(m_button))
{
    m_button->setObjectName(QStringLiteral("modeButton"));
    m_menu->setObjectName(QStringLiteral("modeMenu"));
    const struct
    {
        QStringView caption;
        CaptureMode mode;
        const char *name;
    } entries[] = { { FixedText::Window::textMode, CaptureMode::Text, "textModeAction" },
        { FixedText::Window::binaryMode, CaptureMode::Binary, "binaryModeAction" } };
    for (const auto &entry : entries) {
        QAction *action = m_menu->addAction(entry.caption.toString());
        action->setObjectName(QString::fromLatin1(entry.name));
        action->setData(int(entry.mode));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, action] {
            // The session and the caption change first, so a slot on modeChosen already finds the
            // new mode.
            m_session.setMode(CaptureMode(action->data().toInt()));
            m_button->setText(action->text());
            emit modeChosen();
        });
    }

    connect(
        m_button, &MousePressButton::mousePressed, this, [this](Qt::MouseButton, const QPoint &pos) { choose(pos); });
    // The key is bound to the window the panel is in at this moment.
    MenuButton::bindKey(ModeMenuKey, *m_button, *m_menu, [this](const QPoint &pos) { choose(pos); });
    m_button->setToolTip(MenuButton::withShortcut(tr("Capture mode: press to choose Text or Binary"), ModeMenuKey));
}

void ModeControls::showMode()
{
    for (const QAction *entry : m_menu->actions()) {
        if (entry->data().toInt() == int(m_session.mode()))
            m_button->setText(entry->text());
    }
}

void ModeControls::choose(const QPoint &pos)
{
    // Triggering a checkable entry flips only its own mark: after Text is changed to Binary both
    // are checked, until this loop leaves only Binary.
    for (QAction *entry : m_menu->actions())
        entry->setChecked(entry->data().toInt() == int(m_session.mode()));
    MenuButton::popUp(*m_menu, *m_button, pos);
}
