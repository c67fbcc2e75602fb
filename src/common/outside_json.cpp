/*
 * Parses JSON under a depth limit and measures JSON text without producing it. parseOutsideJson
 * feeds nlohmann's event parser into a builder that forwards events to the library's own DOM
 * builder and counts the open arrays and objects on the way. A container past the limit makes its
 * event return false, which ends the parse. compactJsonSize runs the library's serializer into an
 * output that just adds up lengths.
 */
#include "common/outside_json.h"

#include <memory>
#include <string>

namespace verbastra {

namespace {

// Builds the value like nlohmann's own parser, but stops at the first array or object that
// would open one level too many.
class DepthLimitedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit DepthLimitedBuilder(Json& result) : builder_(result, /*allow_exceptions=*/false) {}

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) { return builder_.number_float(value, text); }
    bool string(string_t& value) { return builder_.string(value); }
    bool binary(binary_t& value) { return builder_.binary(value); }
    bool key(string_t& value) { return builder_.key(value); }

    bool start_object(std::size_t size) { return enter() && builder_.start_object(size); }
    bool end_object() {
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) { return enter() && builder_.start_array(size); }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }

    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
        return builder_.parse_error(position, token, error);
    }

    bool tooDeep() const { return tooDeep_; }

private:
    // depth_ counts the containers open right now, arrays and objects together. With the limit at
    // 64, the 64th nested bracket brings it to 64 and passes; the 65th brings it to 65, sets
    // tooDeep_ and never reaches builder_. Siblings do not add up, since each end event takes one
    // off again.
    bool enter() {
        if (++depth_ <= kMaxJsonDepth) return true;
        tooDeep_ = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    std::size_t depth_ = 0;
    bool tooDeep_ = false;
};

// Counts what the serializer writes instead of keeping it.
class CountingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    void write_character(char) override { ++count; }
    void write_characters(const char*, std::size_t length) override { count += length; }
    std::size_t count = 0;
};

}  // namespace

Result<Json> parseOutsideJson(std::string_view text) {
    Json result;
    DepthLimitedBuilder builder(result);
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
    // Asked before `parsed`: a refused level also makes sax_parse return false and would otherwise
    // be reported as invalid JSON.
    if (builder.tooDeep()) return fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    if (!parsed) return fail("not valid JSON");
    return result;
}

std::size_t compactJsonSize(const Json& value) {
    auto counter = std::make_shared<CountingOutput>();
    // The same replace handler as in toJsonText, so an invalid sequence counts as the three bytes
    // of U+FFFD instead of throwing.
    nlohmann::detail::serializer<Json> serializer(counter, ' ', Json::error_handler_t::replace);
    serializer.dump(value, /*pretty_print=*/false, /*ensure_ascii=*/false, /*indent_step=*/0);
    return counter->count;
}

}  // namespace verbastra
