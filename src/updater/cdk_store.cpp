#include "updater/cdk_store.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "core/text.hpp"
#include "updater/errors.hpp"

namespace updater {

namespace {

constexpr const char* kLabel = "Tamsel Quirepad MirrorChyan CDK";

// Matches on the two attributes only, not on the schema name, so items
// made by other tools under the same names are found too.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.tamsel-quirepad.app.MirrorChyanCdk",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;


struct ItemList {
  GList* items = nullptr;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

struct Attributes {
  GHashTable* table;
  Attributes(const CdkStore& store) : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(store.service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(store.entry.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
};

core::AppError unavailable(const GError* error) {
  return errors::secure_store_unavailable(error && error->message ? error->message : "unknown error");
}

// Every item under the entry's attributes, unlocked, with their secrets.
// An empty list when there is none; an error when the store cannot say.
core::Result<std::shared_ptr<ItemList>> find_items(const CdkStore& store) {
  GError* raw = nullptr;
  Attributes attributes(store);
  auto list = std::make_shared<ItemList>();
  list->items = secret_service_search_sync(
      nullptr, schema(), attributes.table,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &raw);
  if (raw) return unavailable(Error(raw).get());
  return list;
}

// The first item's secret as text, trimmed; empty when it has none.
std::string first_secret(const ItemList& list) {
  for (GList* l = list.items; l; l = l->next) {
    SecretValue* value = secret_item_get_secret(SECRET_ITEM(l->data));
    if (!value) continue;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string text(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    if (!core::is_valid_utf8(text)) text = core::to_lossy_utf8(text);
    return std::string(core::trim_unicode(text));
  }
  return {};
}

}  // namespace

std::optional<std::string> CdkStore::get_cdk() const {
  auto items = find_items(*this);
  if (!items.ok()) return std::nullopt;
  std::string key = first_secret(**items);
  if (key.empty()) return std::nullopt;
  return key;
}

core::Result<bool> CdkStore::has_cdk() const {
  QP_TRY_ASSIGN(auto items, find_items(*this));
  return !first_secret(*items).empty();
}

core::Status CdkStore::set_cdk(std::string_view text) const {
  const std::string key(core::trim_unicode(text));
  if (key.empty()) return errors::app_error("mirrorChyanCdkEmpty", "Mirror酱 CDK 不能为空");
  QP_TRY_ASSIGN(auto items, find_items(*this));
  GError* raw = nullptr;
  if (!items->items) {
    Attributes attributes(*this);
    secret_password_storev_sync(schema(), attributes.table, SECRET_COLLECTION_DEFAULT, kLabel, key.c_str(), nullptr,
                                &raw);
    if (raw) return unavailable(Error(raw).get());
    return {};
  }
  // One entry: the first item takes the new key, then any others go, so a
  // failure before that leaves the earlier key readable.
  SecretValue* value = secret_value_new(key.data(), static_cast<gssize>(key.size()), "text/plain");
  const bool stored = secret_item_set_secret_sync(SECRET_ITEM(items->items->data), value, nullptr, &raw);
  secret_value_unref(value);
  if (!stored || raw) return unavailable(Error(raw).get());
  for (GList* l = items->items->next; l; l = l->next) {
    if (!secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &raw) && raw) return unavailable(Error(raw).get());
  }
  return {};
}

core::Status CdkStore::clear_cdk() const {
  GError* raw = nullptr;
  Attributes attributes(*this);
  secret_password_clearv_sync(schema(), attributes.table, nullptr, &raw);
  if (raw) return unavailable(Error(raw).get());
  return {};
}

}  // namespace updater
