#include "updater/net/settings.hpp"

namespace updater::net {

NetworkSettings NetworkSettings::production() {
  NetworkSettings s;
  s.github_api_base = "https://api.github.com";
  s.mirror_chyan_api_base = "https://mirrorchyan.com/api/resources";
  s.github_site_host = "github.com";
  s.github_asset_hosts = {"objects.githubusercontent.com", "release-assets.githubusercontent.com"};
  s.mirror_chyan_base_domain = "mirrorchyan.com";
  s.mirror_chyan_site_host = "www.mirrorchyan.com";
  s.user_agent = "tamsel-quirepad-updater";
  return s;
}

}  // namespace updater::net
