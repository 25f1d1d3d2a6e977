#include "playback/seek.h"

#include "playback/arithmetic.h"

namespace kelvro {

void seekFromBar(PlaybackHost& h, int x, int barWidth)
{
    if (h.device.fileName().empty() || barWidth <= 0)
        return;
    h.fields.SeekPercent = static_cast<std::uint8_t>(roundHalfEven(mul32(x, 100) / static_cast<double>(barWidth)));
    const std::int32_t product = mul32(h.device.length(), h.fields.SeekPercent);
    h.device.setStartPos(static_cast<int>(roundHalfEven(product / 100.0)));
    h.device.stop();
    h.device.play();
}

void pauseFromList(PlaybackHost& h)
{
    if (h.bar.position() != 0)
        h.device.pause();
}

}  // namespace kelvro
