#pragma once
// A file renamed out of the way, bytes untouched, before something replaces
// or deletes it, with the last few set aside before it kept as well:
//   <path>~   the newest, <path>~2 the one before, <path>~3 the oldest kept.
// Each older copy moves up one name to make room; the one beyond the last is
// let go only once finish() says the step that needed the room has worked,
// so a failure anywhere puts every file back under its old name.
#include <string>

namespace kelvro {

class SetAside {
public:
    explicit SetAside(std::string path, int kept = 3);

    // The name of the n-th newest copy (1 = "<path>~").
    std::string copyName(int n) const;

    // Moves the file aside, for a step that deletes it: empty on success,
    // else a one-line reason, with every name as it was. A name in the way
    // that is neither a regular file nor a link (a folder called "<path>~")
    // is a failure, not something to move.
    std::string move();
    // Keeps the old bytes as "<path>~" while the file stays in its place, for
    // a step that replaces it: there is never a moment without the file. The
    // newest copy is a hard link to the file a link names, or, where the save
    // writes over the old bytes instead of replacing them, a copy of them.
    std::string keep();
    // Hard links keep() added to the file, for the save that replaces it.
    unsigned linksAdded() const { return newest_ == Newest::Linked ? 1 : 0; }
    // After a successful move() or keep(): every file back where it was. A
    // copy stays: the failed step may have written over the file itself.
    void undo();
    // After a successful move() or keep(): the copy beyond the kept ones goes.
    void finish();

private:
    enum class Newest { None, Moved, Linked, Copied };
    std::string shiftOlder(int& shifted);
    std::string moveNewest(int shifted);
    std::string keepNewest(int shifted);
    void shiftBack(int from, int count);

    std::string path_;
    int kept_;
    int shifted_ = 0;  // copies moved up one name by move() or keep()
    Newest newest_ = Newest::None;
};

}  // namespace kelvro
