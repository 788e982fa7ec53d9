#include "cloud/area.hpp"

#include "cloud/oauth_loopback.hpp"
#include "cloud/usage.hpp"

namespace vellumora::cloud {

void stop(App& /*app*/) {
    flush_usage();
    oauth_stop_listeners();
}

}  // namespace vellumora::cloud
