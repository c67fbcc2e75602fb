/*
 * Checks the lookup of embedded assets: an exact path gives the decompressed body with its content
 * type, other paths give no value. The Brotli data is made in the test itself, so the expected
 * body is known.
 */
#include "shell/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace verbastra {
namespace {

// Brotli reads `size` as the room in the buffer and overwrites it with the bytes written, so the
// buffer starts at the worst case and is cut afterwards.
std::string compress(const std::string& text) {
    size_t size = BrotliEncoderMaxCompressedSize(text.size());
    std::string out(size, '\0');
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

TEST(AssetTableTest, ServesByExactPathAndDecompresses) {
    const std::string page = "<!doctype html><title>Lexoria</title>";
    const std::string packed = compress(page);
    const std::string broken = "not brotli";
    const EmbeddedAsset assets[] = {
        {"/index.html", "text/html; charset=utf-8", reinterpret_cast<const unsigned char*>(packed.data()),
         packed.size()},
        {"/assets/broken.js", "text/javascript", reinterpret_cast<const unsigned char*>(broken.data()), broken.size()},
    };
    AssetTable table(assets, 2);
    auto found = table.find("/index.html");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->body, page);
    EXPECT_EQ(found->contentType, "text/html; charset=utf-8");
    for (const char* missing : {"/INDEX.html", "index.html", "/index.html/", "/assets/", "/../index.html"}) {
        EXPECT_FALSE(table.find(missing).has_value()) << missing;
    }
    // This path is in the table, but its bytes do not decompress: the caller sees the same empty
    // result as for an unknown path.
    EXPECT_FALSE(table.find("/assets/broken.js").has_value());
}

}  // namespace
}  // namespace verbastra
