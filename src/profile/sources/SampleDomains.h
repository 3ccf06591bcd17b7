// The two domains of the sample web site that comes with the program (its sample profile and
// built-in page titles use them). Pure functions: safe on any thread.
#pragma once

#include <array>
#include <string_view>

namespace qvx {

// The sample site's domains, without "www."; both also count with "www." in front.
inline constexpr std::array<std::string_view, 2> kSampleDomains = {"quorvex-sample.example",
                                                                   "quorvex-demo.example"};

// True when domain names the sample site: every "http://" is removed, then blanks at both ends
// and trailing '/' characters; what remains is compared, ASCII case ignored, with each sample
// domain and with "www." followed by it. A domain given with "https://" is never a sample one.
bool IsSampleDomain(std::string_view domain);

}  // namespace qvx
