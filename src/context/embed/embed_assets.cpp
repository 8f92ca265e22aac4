// Build tool: compresses every file of the page's build output with Brotli
// and writes them as one C++ source holding the table of embedded files.
// Usage: embed_assets <dist directory> <output .cpp>

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool is_text(const fs::path& p) {
  static const std::vector<std::string> text = {".html", ".js", ".mjs", ".css", ".json", ".svg", ".txt", ".map"};
  return std::find(text.begin(), text.end(), p.extension().string()) != text.end();
}

std::string compress(const std::string& data, bool text) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// A string literal: printable bytes as they are, the rest as three-digit
// octal escapes (which, unlike hex escapes, never swallow the next byte).
void write_literal(std::ostream& o, const std::string& bytes) {
  o << '"';
  int col = 0;
  for (unsigned char c : bytes) {
    if (col >= 160) {
      o << "\"\n\"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      o << static_cast<char>(c);
      col += 1;
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      o << esc;
      col += 4;
    }
  }
  o << '"';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets <dist directory> <output .cpp>\n";
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  if (std::find(files.begin(), files.end(), root / "index.html") == files.end()) {
    std::cerr << "embed_assets: " << root << " has no index.html\n";
    return 1;
  }

  std::ostringstream o;
  o << "// Generated from the page's build output; do not edit.\n"
       "#include \"context/app_config.hpp\"\n\nnamespace context {\nnamespace {\n\n";
  std::ostringstream table;
  std::size_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string key = "/" + fs::relative(files[i], root).generic_string();
    const std::string packed = compress(read_file(files[i]), is_text(files[i]));
    total += packed.size();
    o << "constexpr char kFile" << i << "[] =\n";
    write_literal(o, packed);
    o << ";\n\n";
    table << "    {";
    write_literal(table, key);
    table << ", {kFile" << i << ", " << packed.size() << "}},\n";
  }
  o << "const framework::EmbeddedAsset kAssets[] = {\n" << table.str() << "};\n\n}  // namespace\n\n"
    << "framework::AssetTable page_assets() { return kAssets; }\n\n}  // namespace context\n";

  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << o.str();
  if (!out) {
    std::cerr << "embed_assets: cannot write " << argv[2] << "\n";
    return 1;
  }
  std::cout << "embedded " << files.size() << " page files, " << total << " compressed bytes\n";
  return 0;
}
