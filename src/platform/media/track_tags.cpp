/*
 * Turns a music file's path into its tags and a cover picture by running the engine's discoverer
 * on it synchronously. The path passes a file system check with a deadline, then engine start-up,
 * then discovery; the tag lists found are merged into one, and the fields are copied out of that.
 * A picture inside the file wins over one lying beside it, which is looked for only when the first
 * gave nothing. An engine failure ends as empty fields, not as an error for the caller.
 */
#include "platform/media/track_tags.h"

#include "platform/media/media_engine.h"
#include "platform/system/cover_art.h"
#include "platform/system/lookup.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/tag/tag.h>
#include <sys/stat.h>

#include <memory>
#include <optional>

namespace kelvro {

namespace {

// Long enough for a large file on a slow disk, short enough that a damaged
// one, which may never finish, frees its worker soon.
constexpr GstClockTime kReadTimeout = 5 * GST_SECOND;

// The release function is a template argument, so the deleter itself carries no data. It must have
// exactly the type void(T*), which is why the wrappers below exist: g_object_unref() takes an
// untyped pointer.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
void unrefObject(GstDiscoverer* p) { g_object_unref(p); }
void unrefInfo(GstDiscovererInfo* p) { g_object_unref(p); }
void unrefTags(GstTagList* p) { gst_tag_list_unref(p); }
using DiscovererPtr = std::unique_ptr<GstDiscoverer, Deleter<GstDiscoverer, unrefObject>>;
using InfoPtr = std::unique_ptr<GstDiscovererInfo, Deleter<GstDiscovererInfo, unrefInfo>>;
using TagsPtr = std::unique_ptr<GstTagList, Deleter<GstTagList, unrefTags>>;

// The tags of every stream and container, those met first kept.
TagsPtr collectTags(GstDiscovererInfo* info)
{
    // With KEEP, a tag already in the list stays as it is, so the order of the walk decides: after
    // a title "A", a later "B" is dropped. A tag with several values comes whole from one list,
    // not mixed from two.
    TagsPtr all(gst_tag_list_new_empty());
    GList* streams = gst_discoverer_info_get_stream_list(info);
    for (GList* s = streams; s; s = s->next) {
        auto* stream = static_cast<GstDiscovererStreamInfo*>(s->data);
        const GstTagList* tags = gst_discoverer_stream_info_get_tags(stream);
        if (GST_IS_DISCOVERER_CONTAINER_INFO(stream)) {
            auto* container = GST_DISCOVERER_CONTAINER_INFO(stream);
            if (const GstTagList* own = gst_discoverer_container_info_get_tags(container))
                gst_tag_list_insert(all.get(), own, GST_TAG_MERGE_KEEP);
        }
        if (tags)
            gst_tag_list_insert(all.get(), tags, GST_TAG_MERGE_KEEP);
    }
    // The tag lists belong to the stream infos freed here, so this must come after the last insert
    // has copied from them.
    gst_discoverer_stream_info_list_free(streams);
    return all;
}

// Null and empty values are left out, so the first entry of a result that has one is real text. A
// tag that is not there has size 0 and gives an empty vector.
std::vector<std::string> strings(const GstTagList* tags, const char* tag)
{
    std::vector<std::string> out;
    const guint n = gst_tag_list_get_tag_size(tags, tag);
    for (guint i = 0; i < n; ++i) {
        const gchar* value = nullptr;
        if (gst_tag_list_peek_string_index(tags, tag, i, &value) && value && *value)
            out.emplace_back(value);
    }
    return out;
}

// The front cover when the file says which picture that is, else the first.
GstSample* pickPicture(const GstTagList* tags, const char* tag)
{
    // The sample returned is borrowed from the tag list: it is valid only while the list lives,
    // and the caller must not unref it.
    GstSample* first = nullptr;
    const guint n = gst_tag_list_get_tag_size(tags, tag);
    for (guint i = 0; i < n; ++i) {
        const GValue* value = gst_tag_list_get_value_index(tags, tag, i);
        GstSample* sample = value && GST_VALUE_HOLDS_SAMPLE(value) ? gst_value_get_sample(value) : nullptr;
        // A sample without a buffer has no bytes to show, so it may not become the fallback
        // either.
        if (!sample || !gst_sample_get_buffer(sample))
            continue;
        if (!first)
            first = sample;
        const GstStructure* info = gst_sample_get_info(sample);
        // This value stands when the picture does not state its type; such a picture can only be
        // returned as the first one. With a back cover followed by a front cover, the second is
        // returned.
        gint type = GST_TAG_IMAGE_TYPE_NONE;
        if (info && gst_structure_get_enum(info, "image-type", GST_TYPE_TAG_IMAGE_TYPE, &type)
            && type == GST_TAG_IMAGE_TYPE_FRONT_COVER)
            return sample;
    }
    return first;
}

// The embedded picture as a file of the cache; empty when there is none.
std::string embeddedCover(const GstTagList* tags)
{
    // Preview images are usually small versions, so they are tried only when no full image is
    // usable.
    GstSample* sample = pickPicture(tags, GST_TAG_IMAGE);
    if (!sample)
        sample = pickPicture(tags, GST_TAG_PREVIEW_IMAGE);
    if (!sample)
        return {};
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return {};
    // map.data may be read only until the unmap, so the bytes are copied before it.
    const std::string bytes(reinterpret_cast<const char*>(map.data), map.size);
    gst_buffer_unmap(buffer, &map);
    const GstCaps* caps = gst_sample_get_caps(sample);
    // The caps of a picture are named like its MIME type, such as image/png, from which
    // cachedPicture() picks the file extension.
    const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    return cachedPicture(bytes, s ? gst_structure_get_name(s) : "");
}

void fillFrom(const GstTagList* tags, TrackTags& out)
{
    if (std::vector<std::string> titles = strings(tags, GST_TAG_TITLE); !titles.empty())
        out.title = titles.front();
    if (std::vector<std::string> albums = strings(tags, GST_TAG_ALBUM); !albums.empty())
        out.album = albums.front();
    out.artists = strings(tags, GST_TAG_ARTIST);
    out.albumArtists = strings(tags, GST_TAG_ALBUM_ARTIST);
    out.genres = strings(tags, GST_TAG_GENRE);
    guint number = 0;
    // The upper bound keeps the cast to int in range. 12 is stored as 12; 0 and 1000001 both leave
    // trackNumber at 0, meaning none.
    if (gst_tag_list_get_uint(tags, GST_TAG_TRACK_NUMBER, &number) && number > 0 && number <= 1000000)
        out.trackNumber = static_cast<int>(number);
    out.cover = embeddedCover(tags);
}

// No value means the engine could not read the file; a readable file without tags gives a
// TrackTags with empty fields.
std::optional<TrackTags> discover(const std::string& path)
{
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path.c_str(), &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    DiscovererPtr discoverer(gst_discoverer_new(kReadTimeout, &error));
    if (!discoverer) {
        g_free(uri);
        g_clear_error(&error);
        return std::nullopt;
    }
    // Blocks until the discoverer is done or kReadTimeout has passed. An info can come back
    // together with an error, so the result code below decides, and the error is only freed.
    InfoPtr info(gst_discoverer_discover_uri(discoverer.get(), uri, &error));
    g_free(uri);
    g_clear_error(&error);
    // A missing plug-in for a picture stream still leaves the audio's tags.
    if (!info || (gst_discoverer_info_get_result(info.get()) != GST_DISCOVERER_OK
                  && gst_discoverer_info_get_result(info.get()) != GST_DISCOVERER_MISSING_PLUGINS))
        return std::nullopt;
    TrackTags out;
    // The merged list is a temporary that lives to the end of this statement, long enough for
    // fillFrom() to copy what it needs.
    fillFrom(collectTags(info.get()).get(), out);
    return out;
}

}  // namespace

TrackTags readTrackTags(const std::string& path)
{
    // The engine opens the file without a deadline: ask the file system
    // first, with one.
    const std::optional<PathStat> st = statInTime(path, lookupDeadline());
    // Folders, devices and pipes stop here as well; opening a pipe could wait for a writer that
    // does not come.
    if (!st || !st->found || !S_ISREG(st->mode))
        return {};
    // Placed after the check, so that a path which is no regular file does not wait for the engine
    // to load.
    initMediaEngine();
    TrackTags tags = discover(path).value_or(TrackTags {});
    // Reached after a failed discovery too, so a file the engine cannot read still gets the
    // picture of its folder.
    if (tags.cover.empty())
        tags.cover = coverBeside(path);
    return tags;
}

}  // namespace kelvro
