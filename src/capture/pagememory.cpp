#include "pagememory.h"

#include <QtGlobal>

#include <new>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace PageMemory {
namespace {

    // Whole system pages, so that all of it can be mapped in one call.
    constexpr std::align_val_t Alignment { 4096 };

    void mapInForWriting([[maybe_unused]] char *bytes, [[maybe_unused]] std::size_t size)
    {
#ifdef Q_OS_LINUX
        // Kernels before 5.14 refuse the advice: the pages then fault in as they are written.
        ::madvise(bytes, size, MADV_POPULATE_WRITE);
#endif
    }

} // namespace

void Release::operator()(char *bytes) const
{
    ::operator delete[](bytes, Alignment);
}

Pointer allocate(std::size_t size)
{
    Pointer bytes(static_cast<char *>(::operator new[](size, Alignment)));
    mapInForWriting(bytes.get(), size);
    return bytes;
}

} // namespace PageMemory
