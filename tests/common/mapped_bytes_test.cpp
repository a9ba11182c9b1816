#include "common/mapped_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace scaffaro;

namespace {

std::string bytesOf(const MappedBytes& b)
{
    return {b.data() ? b.data() : "", b.size()};
}

} // namespace

// Random appends, replacements (longer, shorter, at either end), cuts and
// takes, growing past the room reserved and past the size where huge pages
// begin, against the same edits to a std::string; copies and moves keep the
// bytes, and a take leaves its source empty.
TEST(MappedBytes, EditsAsAStringDoes)
{
    std::mt19937 rng(20261217);
    const auto randomBytes = [&](size_t most) {
        std::string s(rng() % (most + 1), '\0');
        for (char& c : s)
            c = char(rng());
        return s;
    };
    MappedBytes bytes;
    std::string model;
    bytes.reserve(1000);
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        switch (rng() % 6) {
        case 0:
        case 1: {
            // Now and then a piece large enough to cross 2 MiB.
            const std::string piece = randomBytes(step % 500 == 0 ? (3u << 20) : 300);
            bytes.append(piece);
            model += piece;
            break;
        }
        case 2: {
            const size_t at = model.empty() ? 0 : rng() % (model.size() + 1);
            const size_t count = rng() % (model.size() - at + 1) % 50;
            const std::string with = randomBytes(60);
            bytes.replace(at, count, with);
            model.replace(at, count, with);
            break;
        }
        case 3:
            if (rng() % 8 == 0) {
                const size_t size = model.empty() ? 0 : rng() % model.size();
                bytes.truncate(size);
                model.resize(size);
            }
            break;
        case 4: {
            MappedBytes other;
            const std::string piece = randomBytes(step % 700 == 0 ? (5u << 20) : 200);
            other.append(piece);
            bytes.take(std::move(other));
            model += piece;
            EXPECT_EQ(other.size(), 0u);
            break;
        }
        default:
            if (step % 50 == 0) {
                MappedBytes copy(bytes);
                ASSERT_EQ(bytesOf(copy), model);
                bytes = std::move(copy);
            }
            break;
        }
        ASSERT_EQ(bytes.size(), model.size());
        if (step % 100 == 0 || bytes.size() < 1000) {
            ASSERT_EQ(bytesOf(bytes), model);
        }
    }
    ASSERT_EQ(bytesOf(bytes), model);
}
