#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace verbastra {

struct EmbeddedAsset {
    const char* path;  // exact URL path, for example "/index.html"
    const char* contentType;
    const unsigned char* brotli;
    std::size_t brotliSize;
};

struct ServedAsset {
    std::string contentType;
    std::string body;
};

// The front end's files, looked up by exact path and decompressed when served.
class AssetTable {
public:
    AssetTable(const EmbeddedAsset* assets, std::size_t count) : assets_(assets), count_(count) {}

    // Nothing for an unknown path (the scheme answers 404).
    std::optional<ServedAsset> find(std::string_view path) const;

private:
    const EmbeddedAsset* assets_;
    std::size_t count_;
};

// Defined by the generated source that the build compiles into the program.
const AssetTable& embeddedAssets();

}  // namespace verbastra
