// Writes one test tone, for the scripts that drive the real program.
// Usage: kelvro_make_tone PATH wav|mp3|ogg|flac TENTHS_OF_A_SECOND
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/system/error.h"
#include "tone/tone.h"

// Maps the format word to a ToneFormat and leaves the work to generateTestTone. Wrong usage or an
// unknown format exits with 2, a tone that cannot be made with 1.
int main(int argc, char** argv)
{
    using kelvro::ToneFormat;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PATH wav|mp3|ogg|flac TENTHS\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[2];
    ToneFormat format;
    if (kind == "wav")
        format = ToneFormat::Wav;
    else if (kind == "mp3")
        format = ToneFormat::Mp3;
    else if (kind == "ogg")
        format = ToneFormat::Ogg;
    else if (kind == "flac")
        format = ToneFormat::Flac;
    else {
        std::fprintf(stderr, "kelvro_make_tone: unknown format '%s'\n", argv[2]);
        return 2;
    }
    try {
        // atoi gives 0 for text that is not a number, which generateTestTone refuses as a
        // duration, so that case ends in the catch below.
        kelvro::generateTestTone(argv[1], format, std::atoi(argv[3]));
    } catch (const kelvro::Error& e) {
        std::fprintf(stderr, "kelvro_make_tone: %s\n", e.what());
        return 1;
    }
    return 0;
}
