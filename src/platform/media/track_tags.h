#pragma once
// What a music file says of itself, for a desktop's media widget: its tags
// and a picture of its cover.
#include <string>
#include <vector>

namespace kelvro {

struct TrackTags {
    std::string title;  // empty: no title tag
    std::vector<std::string> artists;
    std::string album;
    std::vector<std::string> albumArtists;
    int trackNumber = 0;  // 0: none
    std::vector<std::string> genres;
    // A picture file showing the cover: the one carried inside the file (see
    // cachedPicture()), else a cover or folder picture beside it; empty when
    // there is neither.
    std::string cover;
};

// Reads the tags of the file at path. Blocks: for a worker thread only.
// Nothing (all fields empty) when the path is no regular file or its file
// system does not answer by the lookup deadline (see lookup.h; the place then
// counts as dead and a later call under it answers at once); only the cover
// beside it when the engine cannot read it. Once the file has answered, the engine's reading has a
// deadline of its own; only a mount that stalls between the two can hold the
// caller for longer.
TrackTags readTrackTags(const std::string& path);

}  // namespace kelvro
