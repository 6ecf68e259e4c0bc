/*
 * Appends a marker row for each modem line whose change flag is set. The entry point re-arms the
 * notice on both ways out, so a caller that gets an exception finds it armed already.
 */
#include "modemstatusmonitor.h"

#include "rowassembler.h"

#include <QByteArrayView>

#include <utility>

ModemStatusMonitor::ModemStatusMonitor(RowAssembler &assembler, std::function<void()> newPage)
    : m_assembler(assembler)
    , m_newPage(std::move(newPage))
{ }

void ModemStatusMonitor::ApdComPort1TriggerModemStatus(ModemChangeFlags &flags)
{
    try {
        writeMarkers(flags);
    } catch (...) {
        flags.rearm();
        throw;
    }
    flags.rearm();
}

void ModemStatusMonitor::writeMarkers(ModemChangeFlags &flags)
{
    if (flags.GetDeltaCTS())
        m_assembler.AppendText("<< CTS STATE CHANGE >>\n", true);
    if (flags.GetDeltaDSR())
        m_assembler.AppendText("<< DSR STATE CHANGE >>\n", true);
    if (flags.GetDeltaDCD()) {
        // An empty callback is allowed: no new page is started then, but the marker is still
        // written.
        if (flags.GetDCD() && m_newPage)
            m_newPage();
        m_assembler.AppendText("<< DCD STATE CHANGE >>\n", true);
    }
    if (flags.GetDeltaRI())
        m_assembler.AppendText("<< RI STATE CHANGE >>\n", true);
}
