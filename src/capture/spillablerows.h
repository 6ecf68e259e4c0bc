#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class SpillFolder;

// What a memory budget sees of a store of rows: how much of it could go to disk, and moving
// the oldest of that there. The store keeps its file, its reads and its writes to itself.
class SpillableRows
{
public:
    struct Moved
    {
        qsizetype bytes = 0; // moved to disk, also when a failure stopped the rest
        std::optional<QString> failure; // why the rest could not move
        QString file; // the file that refused; empty when none could be made
    };

    // Bytes in memory that could move to disk now.
    virtual qsizetype movableBytes() const = 0;
    // Moves the oldest movable bytes, at least `bytes` of them unless fewer are movable, to
    // the store's own file, made in `folder` at the first move. A store moves in units of its
    // own (pages), so a little more than asked may go.
    virtual Moved moveOldest(qsizetype bytes, SpillFolder &folder) = 0;

protected:
    SpillableRows() = default;
    ~SpillableRows() = default;
    Q_DISABLE_COPY_MOVE(SpillableRows)
};
