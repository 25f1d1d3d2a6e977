/*
 * Restarts the open track from a chosen position by setting the start, stopping and playing, then
 * reports the jump; also pauses from the list.
 */
#include "playback/seek.h"

#include "playback/arithmetic.h"

namespace kelvro {

void seekFromBar(PlaybackHost& h, int x, int barWidth)
{
    if (h.device.fileName().empty() || barWidth <= 0)
        return;
    // For x = 50 on a bar 200 wide this gives 25; a track of 180000 ms then starts at 180000 * 25
    // / 100 = 45000.
    h.fields.SeekPercent = static_cast<std::uint8_t>(roundHalfEven(mul32(x, 100) / static_cast<double>(barWidth)));
    const int length = h.device.length();
    const std::int32_t product = mul32(length, h.fields.SeekPercent);
    const int start = static_cast<int>(roundHalfEven(product / 100.0));
    h.device.setStartPos(start);
    h.device.stop();
    h.device.play();
    // Beyond the end the device refused and nothing moved.
    if (h.jumped && start <= length)
        h.jumped(start);
}

void seekTo(PlaybackHost& h, int ms)
{
    if (h.device.fileName().empty())
        return;
    h.device.setStartPos(ms);
    h.device.stop();
    h.device.play();
    if (h.jumped)
        h.jumped(ms);
}

void pauseFromList(PlaybackHost& h)
{
    if (h.bar.position() != 0)
        h.device.pause();
}

}  // namespace kelvro
