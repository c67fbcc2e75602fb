/*
 * Accepts an address by its prefix, then refuses it if it holds control characters.
 */
#include "features/url_opening/url_policy.h"

#include <algorithm>
#include <array>

namespace verbastra {

Status checkOpenableUrl(const std::string& url) {
    static constexpr std::array<const char*, 4> kSchemes = {"http://", "https://", "mailto:", "tel:"};
    const bool allowedScheme =
        std::any_of(kSchemes.begin(), kSchemes.end(), [&](const char* scheme) { return url.rfind(scheme, 0) == 0; });
    if (!allowedScheme) {
        return fail("Refused to open " + url.substr(0, 80) +
                    ": only http, https, mailto and tel addresses can be opened");
    }
    // As unsigned char, UTF-8 bytes above 0x7f do not turn negative and pass for control
    // characters.
    const bool hasControl = std::any_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    if (hasControl) return fail("Refused to open an address that contains control characters");
    return ok();
}

}  // namespace verbastra
