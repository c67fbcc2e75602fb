/*
 * Finds an embedded file by exact path in a linear scan, where the first match wins, and unpacks
 * its Brotli data anew on every call.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

namespace verbastra {

namespace {

std::optional<std::string> decompress(const unsigned char* data, std::size_t size) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string output;
    size_t availableIn = size;
    const uint8_t* nextIn = data;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // A full buffer makes the decoder ask for another round: 40000 bytes come out as 16384, 16384
    // and 7232.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t buffer[16384];
        size_t availableOut = sizeof(buffer);
        uint8_t* nextOut = buffer;
        result = BrotliDecoderDecompressStream(state, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        output.append(reinterpret_cast<char*>(buffer), sizeof(buffer) - availableOut);
    }
    BrotliDecoderDestroyInstance(state);
    // Data cut short stops the loop with a request for more input, which counts as failure, so no
    // partial file is returned.
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return output;
}

}  // namespace

std::optional<ServedAsset> AssetTable::find(std::string_view path) const {
    for (std::size_t i = 0; i < count_; ++i) {
        if (path != assets_[i].path) continue;
        auto body = decompress(assets_[i].brotli, assets_[i].brotliSize);
        if (!body) return std::nullopt;
        return ServedAsset{assets_[i].contentType, std::move(*body)};
    }
    return std::nullopt;
}

}  // namespace verbastra
