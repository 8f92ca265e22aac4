/*
 * Asks the mirror service for the latest release and turns its reply into release data or a
 * specific error. A reply passes three gates in turn: the transfer, the HTTP status and the
 * service's own code inside the JSON. The download lookup builds on the same call and additionally
 * requires an address in the data. The access key enters only as a query value, and transfer
 * faults are reported by fixed texts because a library description could quote that query.
 */
#include "updater/check/mirror_chyan.hpp"

#include <cstdlib>

#include "core/strict_json.hpp"
#include "core/text.hpp"
#include "updater/errors.hpp"

namespace updater::check {
namespace {

namespace sj = core::strict_json;

constexpr std::string_view kDefaultResourceId = "tamsel";
constexpr std::string_view kClientName = "tamsel_quirepad";

// The position of a name is the index the callback in parse_mirror_chyan_response switches on, so
// data, index 2, is its default branch. kDataFields is tied to read_data in the same way.
constexpr sj::FieldSpec kResponseFields[] = {{"code", true, true}, {"msg", true, true}, {"data", false, true}};
constexpr sj::FieldSpec kDataFields[] = {
    {"version_name", true, true}, {"version_number", false, true}, {"url", false, true}, {"os", false, true},
    {"arch", false, true},        {"channel", false, true},        {"release_note", false, true}};

// A null gives an empty optional, just as a missing field leaves it empty. The record is built in
// a local and moved out only on success, so a failed read leaves the output as it was.
bool read_data(sj::Reader& reader, std::optional<MirrorChyanApiData>& out) {
  sj::Kind kind;
  if (!reader.peek_kind(kind)) return false;
  if (kind == sj::Kind::Null) {
    out.reset();
    // The peek only looks at the kind; the null itself still has to be consumed before the reader
    // can go on to the next field.
    return reader.skip_value();
  }
  MirrorChyanApiData d;
  std::vector<bool> present;
  const bool ok = sj::read_struct(
      reader, "struct MirrorChyanApiData", kDataFields,
      [&](std::size_t field) {
        switch (field) {
          case 0: return reader.read_string(d.version_name);
          case 1: {
            sj::Kind k;
            if (!reader.peek_kind(k)) return false;
            // Null is handled by hand here because read_u64 fills a plain number, which could not
            // tell "no number" from 0.
            if (k == sj::Kind::Null) {
              d.version_number.reset();
              return reader.skip_value();
            }
            std::uint64_t n = 0;
            if (!reader.read_u64(n)) return false;
            d.version_number = n;
            return true;
          }
          case 2: return reader.read_optional_string(d.url);
          case 3: return reader.read_optional_string(d.os);
          case 4: return reader.read_optional_string(d.arch);
          case 5: return reader.read_optional_string(d.channel);
          default: return reader.read_optional_string(d.release_note);
        }
      },
      present);
  if (ok) out = std::move(d);
  return ok;
}

}  // namespace

std::string mirror_chyan_resource_id() {
  const char* raw = std::getenv("TAMSEL_QUIREPAD_MIRROR_CHYAN_RES_ID");
  // Text that is not valid UTF-8 counts as unset, so it never becomes part of the request path.
  if (raw && core::is_valid_utf8(raw)) {
    const std::string_view trimmed = core::trim_unicode(raw);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string(kDefaultResourceId);
}

std::string_view mirror_chyan_os_word(Os os) {
  switch (os) {
    case Os::Windows: return "windows";
    case Os::Macos: return "darwin";
    // Any system other than the two above is sent as "unknown", and the request is still made.
    default: return "unknown";
  }
}

std::string_view mirror_chyan_arch_word(Arch arch) {
  switch (arch) {
    case Arch::X86_64: return "amd64";
    case Arch::Aarch64: return "arm64";
    default: return "unknown";
  }
}

core::Result<MirrorChyanApiResponse> parse_mirror_chyan_response(std::string_view text) {
  MirrorChyanApiResponse response;
  sj::Reader reader(text);
  std::vector<bool> present;
  const bool ok = sj::read_struct(
      reader, "struct MirrorChyanApiResponse", kResponseFields,
      [&](std::size_t field) {
        switch (field) {
          case 0: return reader.read_i32(response.code);
          case 1: return reader.read_string(response.msg);
          default: return read_data(reader, response.data);
        }
      },
      present);
  // finish runs only after the record was read, and it makes text left over behind the record an
  // error too.
  if (!ok || !reader.finish()) return errors::mirror_chyan_api_error("响应解析失败：" + reader.error().text());
  return response;
}

std::string mirror_chyan_request_error_message(const net::Fault& fault) {
  switch (fault.kind) {
    case net::FaultKind::Timeout: return "请求超时";
    case net::FaultKind::Connect: return "网络连接失败";
    case net::FaultKind::Redirect: return "重定向失败";
    case net::FaultKind::TooLarge: return "response too large";
    default: return "请求失败";
  }
}

core::Result<MirrorChyanApiData> call_mirror_chyan_api(const net::NetworkSettings& settings,
                                                       std::string_view current_version, std::string_view os,
                                                       std::string_view arch, const std::optional<std::string>& cdk) {
  const std::string address = settings.mirror_chyan_api_base + "/" + mirror_chyan_resource_id() + "/latest";
  std::string parse_error;
  auto base = net::Url::parse(address, &parse_error);
  // The key is not part of the address yet, as the query is added after parsing, so this parser
  // text cannot quote it.
  if (!base) return errors::mirror_chyan_api_error("URL 构建失败：" + parse_error);

  std::vector<std::pair<std::string, std::string>> query = {{"current_version", std::string(current_version)},
                                                            {"os", std::string(os)},
                                                            {"arch", std::string(arch)},
                                                            {"user_agent", std::string(kClientName)}};
  // Trimming serves only the blank test: a key of spaces adds no parameter, while any other key is
  // sent exactly as given.
  if (cdk && !core::trim_unicode(*cdk).empty()) query.emplace_back("cdk", *cdk);

  net::Request request = net::api_request(settings, base->with_query_pairs(query), kMaxMirrorChyanResponseBytes);
  // A refused key comes as 403 with the reason in the body.
  request.want_body = [](long status) { return (status >= 200 && status <= 299) || status == 403; };
  const net::Exchange ex = net::perform(request, settings.trust);
  if (ex.send_fault) return errors::mirror_chyan_api_error(mirror_chyan_request_error_message(*ex.send_fault));
  // Accepts the same statuses as want_body above. Change both together, or a status could pass
  // here without its body having been asked for.
  if (!((ex.status >= 200 && ex.status <= 299) || ex.status == 403)) {
    return errors::mirror_chyan_api_error("HTTP " + std::to_string(ex.status));
  }
  if (ex.body_fault) {
    return errors::mirror_chyan_api_error("响应读取失败：" + mirror_chyan_request_error_message(*ex.body_fault));
  }
  QP_TRY_ASSIGN(MirrorChyanApiResponse response, parse_mirror_chyan_response(ex.body));
  // The code splits the replies: 0 is success, -1 a server error, 7003 a key error, and 7006 or 1
  // a resource error. A 403 reply goes through the same split.
  if (response.code == 0) {
    // The parser lets data be missing or null, since an error reply needs none; only a success
    // without it is a fault.
    if (!response.data) return errors::mirror_chyan_api_error("响应缺少 data 字段");
    return std::move(*response.data);
  }
  if (response.code < 0) {
    return errors::mirror_chyan_api_error("服务端错误 (code=" + std::to_string(response.code) + ")：" + response.msg);
  }
  // Both ends belong to the range, and callers get these codes as a separate error from the other
  // positive ones.
  if (response.code >= 7001 && response.code <= 7005) {
    return errors::mirror_chyan_cdk_error(response.code, std::move(response.msg));
  }
  return errors::mirror_chyan_resource_error(response.code, std::move(response.msg));
}

core::Result<std::string> fetch_mirror_chyan_download_url(const net::NetworkSettings& settings,
                                                          const PlatformInfo& platform,
                                                          std::string_view current_version,
                                                          const std::optional<std::string>& cdk) {
  // The "v" is added here, so pass the bare version: "1.2.0" goes out as "v1.2.0", and a "v1.2.0"
  // would become "vv1.2.0".
  QP_TRY_ASSIGN(MirrorChyanApiData data,
                call_mirror_chyan_api(settings, "v" + std::string(current_version), mirror_chyan_os_word(platform.os),
                                      mirror_chyan_arch_word(platform.arch), cdk));
  // A reply can succeed and describe a release yet hold no address, which is reported as the need
  // for a valid key.
  if (!data.url) {
    return errors::app_error("updateMirrorChyanDownloadNeedCdk", "Mirror酱未返回下载链接，请配置有效的 CDK");
  }
  return std::move(*data.url);
}

bool address_carries_key(std::string_view address, const std::optional<std::string>& cdk) {
  // Needed for more than speed: find locates an empty text in every string, so an empty key would
  // make each address count as carrying it.
  if (!cdk || core::trim_unicode(*cdk).empty()) return false;
  // Both encodings are tried because they can differ: a space is conventionally "+" in form
  // encoding and "%20" in percent encoding. The key is searched for untrimmed, the same form in
  // which call_mirror_chyan_api sends it.
  for (const std::string& form : {*cdk, net::form_encode(*cdk), core::percent_encode_unreserved(*cdk)}) {
    if (address.find(form) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace updater::check
