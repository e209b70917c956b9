#pragma once

#include <string>
#include <vector>

namespace tessaly {

// The addresses of the product's own pages.
namespace AppLinks {

struct Link {
    std::string title;
    std::string url;
    bool operator==(const Link&) const = default;
};

const std::string& website();
const std::string& changelog();
const std::string& privacy();
const std::string& support();
// "What's New", "Website", "Support", "Privacy", in this order.
const std::vector<Link>& info();

} // namespace AppLinks

} // namespace tessaly
