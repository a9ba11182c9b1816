#include "media/jpeg_layout.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <vector>

namespace scaffaro {
namespace {

// The device's bytes through a buffer, with the few moves the marker walk needs.
class ByteSource {
public:
    explicit ByteSource(QIODevice& device) : m_device(device), m_buffer(64 * 1024, '\0') {}

    // The next byte, or -1 at the end.
    int next()
    {
        if (m_pos == m_end && !fill())
            return -1;
        return uchar(m_buffer[m_pos++]);
    }

    // A big-endian 16-bit number, or -1 at the end.
    int next16()
    {
        const int high = next();
        const int low = next();
        return high < 0 || low < 0 ? -1 : high << 8 | low;
    }

    bool skip(qint64 count)
    {
        while (count > 0) {
            if (m_pos == m_end && !fill())
                return false;
            const qint64 step = std::min(count, m_end - m_pos);
            m_pos += step;
            count -= step;
        }
        return true;
    }

    // Moves past the next 0xFF byte; false when there is none.
    bool passNextFF()
    {
        for (;;) {
            if (m_pos == m_end && !fill())
                return false;
            const char* from = m_buffer.constData() + m_pos;
            const void* found = std::memchr(from, 0xFF, size_t(m_end - m_pos));
            if (found) {
                m_pos += static_cast<const char*>(found) - from + 1;
                return true;
            }
            m_pos = m_end;
        }
    }

private:
    bool fill()
    {
        const qint64 got = m_device.read(m_buffer.data(), m_buffer.size());
        if (got <= 0)
            return false;
        m_pos = 0;
        m_end = got;
        return true;
    }

    QIODevice& m_device;
    QByteArray m_buffer;
    qint64 m_pos = 0;
    qint64 m_end = 0;
};

bool isFrameHeader(int code)
{
    // SOF0–SOF15 but DHT (C4), JPG (C8) and DAC (CC).
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

qint64 roundUp(qint64 value, qint64 step)
{
    return (value + step - 1) / step * step;
}

struct Component {
    int id = 0;
    qint64 blocks = 0;
};

} // namespace

std::optional<JpegLayout> ReadJpegLayout(QIODevice& device)
{
    ByteSource in(device);
    if (in.next() != 0xFF || in.next() != 0xD8)
        return std::nullopt;

    JpegLayout layout;
    std::vector<Component> components;
    bool framed = false;
    for (;;) {
        // As the decoder looks for a marker: any bytes up to 0xFF, fill
        // bytes 0xFF, and 0xFF 0x00 (a data byte) passed over. Entropy-coded
        // data between markers is walked the same way.
        int code = 0;
        while (code == 0) {
            if (!in.passNextFF())
                break;
            do
                code = in.next();
            while (code == 0xFF);
            if (code < 0)
                break;
        }
        // The end of the picture, a second start (an error for the decoder)
        // or the end of the bytes.
        if (code <= 0 || code == 0xD9 || code == 0xD8)
            break;
        // Markers without a segment: restart markers and TEM.
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue;
        const int length = in.next16();
        if (length < 2)
            break;
        qint64 rest = length - 2;
        if (isFrameHeader(code)) {
            // A second frame stops the decoder.
            if (framed || rest < 6)
                break;
            in.next(); // sample precision
            layout.height = in.next16();
            layout.width = in.next16();
            const int count = in.next();
            rest -= 6;
            if (layout.height < 0 || layout.width < 0 || count < 0 || rest < 3 * count)
                break;
            struct Sampling {
                int id, h, v;
            };
            std::vector<Sampling> sampling;
            int maxH = 1;
            int maxV = 1;
            for (int i = 0; i < count; ++i) {
                const int id = in.next();
                const int factors = in.next();
                in.next(); // quantisation table
                // The decoder refuses factors outside 1–4; clamped here so
                // the count stays defined.
                const int h = std::clamp(factors >> 4, 1, 4);
                const int v = std::clamp(factors & 0x0F, 1, 4);
                sampling.push_back({id, h, v});
                maxH = std::max(maxH, h);
                maxV = std::max(maxV, v);
            }
            rest -= 3 * count;
            for (const Sampling& s : sampling) {
                const qint64 across = (qint64(layout.width) * s.h + 8 * maxH - 1) / (8 * maxH);
                const qint64 down = (qint64(layout.height) * s.v + 8 * maxV - 1) / (8 * maxV);
                const qint64 blocks = roundUp(across, s.h) * roundUp(down, s.v);
                components.push_back({s.id, blocks});
                layout.blocks += blocks;
            }
            layout.progressive = (code & 0x03) == 2; // SOF2, SOF6, SOF10, SOF14
            framed = true;
        } else if (code == 0xDA) {
            // A scan before its frame is an error for the decoder.
            if (!framed || rest < 1)
                break;
            const int count = in.next();
            rest -= 1;
            if (count < 0 || rest < 2 * count)
                break;
            qint64 blocks = 0;
            bool known = true;
            for (int i = 0; i < count; ++i) {
                const int id = in.next();
                in.next(); // entropy tables
                const auto it = std::find_if(components.begin(), components.end(),
                                             [id](const Component& c) { return c.id == id; });
                known = known && it != components.end();
                if (known)
                    blocks += it->blocks;
            }
            rest -= 2 * count;
            // A component the frame does not have stops the decoder.
            if (!known)
                break;
            ++layout.scans;
            layout.scanBlocks += blocks;
        }
        if (rest > 0 && !in.skip(rest))
            break;
    }
    if (!framed)
        return std::nullopt;
    return layout;
}

} // namespace scaffaro
