/*
 * Reads the project's configuration file into the model, checks it, and answers questions about
 * its values. A tree of decoder functions, one for each record, lists the keys with a codec for
 * each; the same tree either fills the model from parsed JSON or, in describing mode, produces the
 * JSON Schema. Loading runs in a fixed order: read the file, parse, decode, pass on the warnings,
 * then validate, stopping at the first error. Later functions resolve defaults and environment
 * references from the loaded model.
 */
#include "project/config.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "project/config_patterns.h"
#include "util/console.h"
#include "os/fs.h"
#include "util/text.h"

namespace vk {

namespace {

// Document order matters: when a key is repeated in different letter cases, the later one wins.
using Json = nlohmann::ordered_json;

// Folds only the letters A to Z; other bytes, such as those of accented letters in UTF-8, must
// match exactly. The result does not depend on the locale.
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca == cb) continue;
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  return true;
}

// Names a value for an error message. Numbers and booleans appear with their value, texts only by
// kind.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "boolean true" : "boolean false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number " + v.dump();
    case Json::value_t::string: return "text";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "unsupported value";
  }
}

// The library's document builder, keeping the place and text of the first failure instead of
// throwing it.
class DomParser : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  // The false argument turns off the base class's exceptions, so a syntax error arrives in
  // parse_error below.
  explicit DomParser(Json& root) : json_sax_dom_parser(root, false) {}
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& /*token*/, const Exception& e) {
    // The position is kept apart from the message because some library messages carry none;
    // returning false ends the parse.
    failedAt = position;
    failure = e.what();
    return false;
  }
  std::size_t failedAt = 0;
  std::string failure;
};

// " at line L, column C" of the byte before `consumed` bytes of text were read.
std::string placeOf(std::string_view text, size_t consumed) {
  text = text.substr(0, std::min(consumed, text.size()));
  size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  size_t lastBreak = text.rfind('\n');
  size_t column = lastBreak == std::string_view::npos ? text.size() : text.size() - lastBreak - 1;
  return fmt::format(" at line {}, column {}", line, column);
}

// The kind of a value without the value itself, for fields that may hold a secret.
std::string kindOf(const Json& v) {
  // A number here loses its digits, unlike in describe(), since a password written without quotes
  // would otherwise be printed.
  switch (v.type()) {
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    default: return describe(v);
  }
}

std::string index(const std::string& path, size_t i) { return fmt::format("{}[{}]", path, i); }

// How a field's value is read and what it may hold (a JSON Schema), built by the same helper so
// the two cannot disagree.
using FieldFn = std::function<Status(const Json&, const std::string&)>;
using SchemaFn = std::function<Json()>;
// Both functions may hold references: decode writes straight into the model field it was made for,
// so a codec must not outlive that record or its decoder.
struct Codec {
  FieldFn decode;
  SchemaFn schema;
};

// A value type of the schema; null is allowed everywhere, as it leaves a field absent.
Json typed(std::string_view type) { return Json{{"type", Json::array({type, "null"})}}; }

// Turns JSON values into model fields; messages name the key path and the file. The record
// decoders below are the tables of the configuration: the same decoder in describing mode turns
// them into the JSON Schema instead of reading a document.
class Decoder {
 public:
  struct Field {
    Field(std::string_view k, Codec c, std::string_view about = {}) : key(k), codec(std::move(c)), description(about) {}
    std::string_view key;
    Codec codec;
    std::string_view description;  // the setting's meaning, for editors
  };

  // The file name is used only in messages. Without a warnings list unknown keys are ignored
  // silently; the list stays the caller's and must live as long as the decoder.
  explicit Decoder(std::string file, std::vector<std::string>* warnings = nullptr)
      : file_(std::move(file)), warnings_(warnings) {}

  // A decoder that describes instead of reading: object() writes the schema of its fields to *out.
  static Decoder Describing(Json* out) {
    Decoder d(kConfigFileName);
    d.schemaOut_ = out;
    return d;
  }
  bool describing() const { return schemaOut_ != nullptr; }

  // The schema of one record, from its decoder.
  template <class T>
  static Json schemaOf(Status (*decode)(const Decoder&, const Json&, const std::string&, T&)) {
    Json schema;
    // The codecs bind to fields of this scratch record, so one has to exist, but describing
    // returns before anything is decoded into it. Nested records call schemaOf again through their
    // codecs, which builds the whole tree from the outermost decoder.
    T scratch{};
    (void)decode(Describing(&schema), Json(), "", scratch);
    return schema;
  }

  Error typeError(const std::string& path, std::string_view expected, const Json& v) const {
    return Error(fmt::format("{}: expected {}, got {} in {}", path, expected, describe(v), file_));
  }

  Result<Json> parse(std::string_view text) const {
    Json doc;
    DomParser builder(doc);
    try {
      // The parser returns false once the builder has recorded a failure; on success the document
      // has been built in doc.
      if (Json::sax_parse(text, &builder)) return doc;
    } catch (const Json::exception& e) {
      // An exception thrown while building is recorded like a syntax error, with the end of the
      // text as its place.
      builder.parse_error(text.size(), "", e);
    }
    std::string what = builder.failure;
    // Drop the library's "[json.exception.parse_error.101] " tag; keep its position and reason.
    if (size_t tag = what.find("] "); what.starts_with("[json.exception.") && tag != std::string::npos)
      what.erase(0, tag + 2);
    // The echo of the token being read can hold part of a secret value or raw bytes; line and
    // column say enough.
    if (size_t echo = what.find("; last read: "); echo != std::string::npos) what.erase(echo);
    // A number beyond the range of a double is reported with the number but no place.
    if (size_t echo = what.find(" parsing '"); what.starts_with("number overflow") && echo != std::string::npos) {
      what.erase(echo);
      what += placeOf(text, builder.failedAt);
    }
    return Errf("invalid JSON in {}: {}", file_, what);
  }

  // Fills the fields whose keys match without regard to case; null values are skipped. A key that
  // matches no field is a warning (when warnings are collected) naming the closest field.
  Status object(const Json& v, const std::string& path, std::initializer_list<Field> fields) const {
    // This must come before the null check, because schemaOf passes a null value and would
    // otherwise get no schema.
    if (describing()) {
      *schemaOut_ = objectSchema(fields);
      return {};
    }
    // A null record counts as absent and leaves the fields as they are.
    if (v.is_null()) return {};
    if (!v.is_object()) {
      if (path.empty()) return Errf("expected an object at the top level, got {} in {}", describe(v), file_);
      return Err(typeError(path, "an object", v));
    }
    // Keys are taken in document order and each one is decoded at once. When "name" is followed by
    // "Name", the second overwrites the first, as both match the same field.
    for (const auto& [key, value] : v.items()) {
      const Field* field = nullptr;
      for (const Field& f : fields) {
        if (equalFold(key, f.key)) {
          field = &f;
          break;
        }
      }
      // An unknown key does not fail the load, so a file with settings this program does not know
      // still works, with a warning.
      if (field == nullptr) {
        warnUnknown(path, key, fields);
        continue;
      }
      // The check follows the search, so a misspelled key is reported even when its value is null.
      // Codecs called from here therefore never receive a null.
      if (value.is_null()) continue;
      // The path uses the spelling of the table, not that of the document: a key written "APP" is
      // still reported as "app".
      VK_TRY(field->codec.decode(value, path.empty() ? std::string(field->key) : path + "." + std::string(field->key)));
    }
    return {};
  }

  // The returned functions refer to both this decoder and out. The tables below use them within a
  // single call of object(), while both are alive.
  Codec text(std::string& out) const {
    return {[this, &out](const Json& v, const std::string& path) -> Status {
              if (!v.is_string()) return Err(typeError(path, "a text", v));
              out = v.get<std::string>();
              return {};
            },
            [] { return typed("string"); }};
  }

  // A text that may be a secret (a password, a signing identity): its errors name the key and
  // the kind of value, never the value.
  Codec secretText(std::string& out) const {
    return {[this, &out](const Json& v, const std::string& path) -> Status {
              if (!v.is_string()) return Errf("{}: expected a text, got {} in {}", path, kindOf(v), file_);
              out = v.get<std::string>();
              return {};
            },
            [] { return typed("string"); }};
  }

  // A text that is allowed and read by nobody (the document's "$schema", for editors).
  Codec ignoredText() const {
    return {[this](const Json& v, const std::string& path) -> Status {
              if (!v.is_string()) return Err(typeError(path, "a text", v));
              return {};
            },
            [] { return typed("string"); }};
  }

  // Accepts whole numbers that fit a signed 64-bit field. A number written with a fraction or
  // exponent, such as 1.0, is parsed as floating point and refused.
  Codec integer(int64_t& out) const {
    return {[this, &out](const Json& v, const std::string& path) -> Status {
              // The library stores negative integers as signed and the others as unsigned, so the
              // two kinds are read separately.
              if (v.is_number_integer() && !v.is_number_unsigned()) {
                out = v.get<int64_t>();
                return {};
              }
              if (v.is_number_unsigned()) {
                uint64_t u = v.get<uint64_t>();
                // Without this bound 9223372036854775808, one above the largest signed value,
                // would turn negative in the cast.
                if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                  out = static_cast<int64_t>(u);
                  return {};
                }
                return Err(typeError(path, "a 64-bit integer", v));
              }
              return Err(typeError(path, "an integer", v));
            },
            [] {
              Json s = typed("integer");
              s["minimum"] = std::numeric_limits<int64_t>::min();
              s["maximum"] = std::numeric_limits<int64_t>::max();
              return s;
            }};
  }

  // The field may be a plain bool or an optional one; with an optional, assigning keeps "false"
  // apart from "not set".
  template <class B>
  Codec boolean(B& out) const {
    return {[this, &out](const Json& v, const std::string& path) -> Status {
              if (!v.is_boolean()) return Err(typeError(path, "a boolean", v));
              out = v.get<bool>();
              return {};
            },
            [] { return typed("boolean"); }};
  }

  // A list replaces any earlier value; a null element becomes an empty text.
  Codec texts(std::vector<std::string>& out) const {
    return {[this, &out](const Json& v, const std::string& path) -> Status {
              if (!v.is_array()) return Err(typeError(path, "an array", v));
              // The list is collected aside and moved over at the end, so a bad element leaves the
              // earlier value untouched.
              std::vector<std::string> list;
              list.reserve(v.size());
              for (size_t i = 0; i < v.size(); ++i) {
                const Json& e = v[i];
                if (e.is_null()) {
                  list.emplace_back();
                } else if (e.is_string()) {
                  list.push_back(e.get<std::string>());
                } else {
                  // The index goes into the path, so an error points at the element, for instance
                  // "app.locales[1]".
                  return Err(typeError(index(path, i), "a text", e));
                }
              }
              out = std::move(list);
              return {};
            },
            [] {
              Json s = typed("array");
              s["items"] = typed("string");
              return s;
            }};
  }

  // A list whose absence means a default: a present list, even an empty one, replaces it.
  Codec texts(std::optional<std::vector<std::string>>& out) const {
    return {[this, &out](const Json& v, const std::string& path) -> Status {
              // Setting the optional is what marks the list as given. An absent or null key never
              // gets here, so it stays empty and the default applies.
              if (!out) out.emplace();
              return texts(*out).decode(v, path);
            },
            [this] {
              // The schema does not depend on any contents; a temporary list merely selects the
              // other overload.
              std::vector<std::string> shape;
              return texts(shape).schema();
            }};
  }

  // A record held in an optional: created on first use, filled in place when repeated.
  template <class T>
  Codec record(std::optional<T>& out, Status (*decode)(const Decoder&, const Json&, const std::string&, T&)) const {
    return {[this, &out, decode](const Json& v, const std::string& path) -> Status {
              // Checked before the optional is created, so a value of the wrong type does not
              // leave an empty record that looks configured.
              if (!v.is_object()) return Err(typeError(path, "an object", v));
              // An existing record is kept: if the key is repeated in another letter case, fields
              // set the first time remain unless the second object sets them again.
              if (!out) out.emplace();
              return decode(*this, v, path, *out);
            },
            [decode] { return schemaOf(decode); }};
  }

  template <class T>
  Codec record(T& out, Status (*decode)(const Decoder&, const Json&, const std::string&, T&)) const {
    // The type is left to the decode function, which lets decodeExtras take an array here although
    // records are otherwise objects.
    return {[this, &out, decode](const Json& v, const std::string& path) -> Status {
              return decode(*this, v, path, out);
            },
            [decode] { return schemaOf(decode); }};
  }

  // Describing mode: a record decoder that is not a table of fields states its own schema.
  bool describeAs(Json schema) const {
    if (!describing()) return false;
    *schemaOut_ = std::move(schema);
    return true;
  }

 private:
  static Json objectSchema(std::initializer_list<Field> fields) {
    Json properties = Json::object();
    for (const Field& f : fields) {
      // A codec without a schema function gets an empty schema, which accepts anything.
      Json s = f.codec.schema ? f.codec.schema() : Json::object();
      if (!f.description.empty()) s["description"] = f.description;
      properties[std::string(f.key)] = std::move(s);
    }
    Json schema = typed("object");
    schema["properties"] = std::move(properties);
    // Editors thus mark unknown keys as errors, while loading the same file only warns about them.
    schema["additionalProperties"] = false;
    return schema;
  }

  // Suggests the nearest known key when at most two edits away. For "verson" in the app record the
  // distance to "version" is 1, so the text is "app.verson is not a setting (did you mean
  // app.version?)".
  void warnUnknown(const std::string& path, const std::string& key, std::initializer_list<Field> fields) const {
    if (warnings_ == nullptr) return;
    const std::string prefix = path.empty() ? "" : path + ".";
    std::string_view closest;
    // Starting one above the accepted distance means that a farther key never becomes the closest,
    // which leaves the hint empty.
    size_t best = kSuggestionDistance + 1;
    for (const Field& f : fields) {
      // Keys match without regard to case, so the distance ignores it too.
      const size_t distance = EditDistance(ToLower(key), ToLower(f.key));
      // The strict comparison keeps the field listed first when two are equally near.
      if (distance < best) {
        best = distance;
        closest = f.key;
      }
    }
    std::string hint = closest.empty() ? "" : fmt::format(" (did you mean {}{}?)", prefix, closest);
    // The key comes from the document and may hold control characters, which would otherwise reach
    // the terminal as they are.
    warnings_->push_back(fmt::format("{}{} is not a setting{} in {}", prefix, EscapeControls(key), hint, file_));
  }

  static constexpr size_t kSuggestionDistance = 2;
  std::string file_;
  std::vector<std::string>* warnings_ = nullptr;
  Json* schemaOut_ = nullptr;
};

Status decodeExtraEntry(const Decoder& d, const Json& v, const std::string& path, ExtraEntry& e) {
  return d.object(v, path, {{"from", d.text(e.From), "source path, relative to the project"},
                             {"to", d.text(e.To), "destination path inside the bundle"},
                             {"sign", d.boolean(e.Sign), "sign the copied file (default false)"}});
}

// States two alternatives, an array of texts or an array of objects, since a mixture of them is
// refused when the file is read.
Json extrasSchema() {
  Json strings = {{"items", {{"type", "string"}}}};
  Json entries = {{"items", Decoder::schemaOf(decodeExtraEntry)}};
  Json s = typed("array");
  s["anyOf"] = Json::array({std::move(strings), std::move(entries)});
  return s;
}

// The text form or the object form, chosen by the first element.
Status decodeExtras(const Decoder& d, const Json& v, const std::string& path, BundleExtras& out) {
  // Must stay first: in describing mode the value is null, and the code below would return without
  // writing a schema.
  if (d.describeAs(extrasSchema())) return {};
  // Extras are replaced as a whole, so a repeated key does not add to the earlier list or leave
  // the other form filled beside the new one.
  out = {};
  if (v.is_null()) return {};
  if (!v.is_array()) return Err("extras must be an array: " + d.typeError(path, "an array", v).Message());
  // An empty array has no first element to choose a form by; it is valid and means no extras.
  if (v.empty()) return {};
  const Json& first = v.front();
  if (first.is_string()) {
    std::vector<std::string> list;
    // A later element of another type fails here: ["a", {}] reports that element [1] was expected
    // to be a text.
    if (auto st = d.texts(list).decode(v, path); !st) return Err("extras: cannot parse string array: " + st.error().Message());
    out.Strings = std::move(list);
    return {};
  }
  if (first.is_object()) {
    // Sized in advance, so that each element is decoded in place and a null one leaves a default
    // entry at its position.
    std::vector<ExtraEntry> entries(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      const std::string at = index(path, i);
      // Elements that are neither objects nor null are caught here to give the error the indexed
      // path.
      Status st = v[i].is_null() || v[i].is_object() ? decodeExtraEntry(d, v[i], at, entries[i])
                                                     : Status(Err(d.typeError(at, "an object", v[i])));
      if (!st) return Err("extras: cannot parse object array: " + st.error().Message());
    }
    out.Entries = std::move(entries);
    return {};
  }
  // Reached when the first element is neither a text nor an object, including a null, which offers
  // no hint about the form.
  return Err("extras: array elements must be all strings or all objects");
}

// The parts are texts, so "major": 1 without quotes is an error. Missing parts stay empty here and
// become "0" only when the version text is made.
Status decodeVersion(const Decoder& d, const Json& v, const std::string& path, Version& out) {
  return d.object(v, path, {{"major", d.text(out.Major), "major part, a text (\"1\")"},
                             {"minor", d.text(out.Minor), "minor part; missing counts as \"0\""},
                             {"patch", d.text(out.Patch), "patch part; missing counts as \"0\""}});
}

// Both coordinates take any signed 64-bit value, so negative positions pass at this stage.
Status decodePosition(const Decoder& d, const Json& v, const std::string& path, Position& out) {
  return d.object(v, path, {{"x", d.integer(out.X)}, {"y", d.integer(out.Y)}});
}

Status decodeSize(const Decoder& d, const Json& v, const std::string& path, Size& out) {
  return d.object(v, path, {{"width", d.integer(out.Width)}, {"height", d.integer(out.Height)}});
}

Status decodeIcon(const Decoder& d, const Json& v, const std::string& path, Icon& out) {
  return d.object(v, path, {{"position", d.record(out.Position, decodePosition)}, {"size", d.integer(out.Size)}});
}

Status decodeWindow(const Decoder& d, const Json& v, const std::string& path, Window& out) {
  return d.object(v, path,
                  {{"skipPrettifying", d.boolean(out.SkipPrettifying)},
                   {"position", d.record(out.Position, decodePosition)},
                   {"backgroundImage", d.text(out.BackgroundImage)},
                   {"size", d.record(out.Size, decodeSize)},
                   {"icon", d.record(out.Icon, decodeIcon)},
                   {"appDropLink", d.record(out.AppDropLink, decodePosition)},
                   {"textSize", d.integer(out.TextSize)}});
}

// Everything here is optional. The window is created only when its key is present, so later code
// can tell default layout from a configured one.
Status decodeDmg(const Decoder& d, const Json& v, const std::string& path, Dmg& out) {
  return d.object(v, path,
                  {{"name", d.text(out.Name)},
                   {"deltaStrategy", d.text(out.DeltaStrategy)},
                   {"volumeName", d.text(out.VolumeName)},
                   {"volumeIcon", d.text(out.VolumeIcon)},
                   {"eula", d.text(out.Eula)},
                   {"window", d.record(out.Window, decodeWindow)}});
}

Status decodeMacInstaller(const Decoder& d, const Json& v, const std::string& path, MacInstaller& out) {
  return d.object(v, path, {{"dmg", d.record(out.Dmg, decodeDmg)}});
}

Status decodeExe(const Decoder& d, const Json& v, const std::string& path, Exe& out) {
  return d.object(v, path,
                  {{"packageId", d.text(out.PackageId)},
                   {"installationFolderName", d.text(out.InstallationFolderName)},
                   {"name", d.text(out.Name)},
                   {"displayName", d.text(out.DisplayName)},
                   {"icon", d.text(out.Icon)},
                   {"installationGif", d.text(out.InstallationGif)},
                   {"shortcuts", d.text(out.Shortcuts)},
                   {"deltaStrategy", d.text(out.DeltaStrategy)}});
}

Status decodeWinInstaller(const Decoder& d, const Json& v, const std::string& path, WinInstaller& out) {
  return d.object(v, path, {{"exe", d.record(out.Exe, decodeExe)}});
}

// The signing command goes through secretText because it may contain a password; a wrong type is
// reported without its value. Texts such as "${NAME}" are stored as written and looked up later by
// ResolveSigningValues.
Status decodeWindows(const Decoder& d, const Json& v, const std::string& path, Windows& out) {
  return d.object(v, path,
                  {{"icon", d.text(out.Icon), "icon of the branded executable (.ico)"},
                   {"signCommand", d.secretText(out.SignCommand),
                    "the signing command; @@BINARY_PATH@@ stands for the file to sign; \"${NAME}\" takes it from the environment"},
                   {"installer", d.record(out.Installer, decodeWinInstaller),
                    "settings of the setup executable; without them pack makes no installer"},
                   {"extras", d.record(out.Extras, decodeExtras), "extra files copied into the Windows bundle"}});
}

// Team ID, signing identity, Apple ID and password are treated as secrets, and the remaining texts
// are not. A new field that may hold a credential belongs with the first group, or a wrongly typed
// value would be echoed in the error.
Status decodeMacOS(const Decoder& d, const Json& v, const std::string& path, MacOS& out) {
  return d.object(v, path,
                  {{"icon", d.text(out.Icon), "bundle icon (.icns)"},
                   {"bundleID", d.text(out.BundleID), "bundle identifier, also the update packages' identifier"},
                   {"teamID", d.secretText(out.TeamID), "Apple team ID for notarization; \"${NAME}\" takes it from the environment"},
                   {"codesignIdentity", d.secretText(out.CodesignIdentity),
                    "signing identity; \"${NAME}\" takes it from the environment"},
                   {"codesignEntitlements", d.text(out.CodesignEntitlements), "entitlements file for signing"},
                   {"appleID", d.secretText(out.AppleID), "Apple ID for notarization; \"${NAME}\" takes it from the environment"},
                   {"password", d.secretText(out.Password),
                    "app-specific password for notarization; \"${NAME}\" takes it from the environment"},
                   {"installer", d.record(out.Installer, decodeMacInstaller), "disk image settings"},
                   {"extras", d.record(out.Extras, decodeExtras), "extra files copied into the macOS bundle"}});
}

Status decodeDebPackage(const Decoder& d, const Json& v, const std::string& path, DebPackage& out) {
  return d.object(v, path,
                  {{"maintainer", d.text(out.Maintainer), "the package's maintainer, \"Name <mail>\" (required for a .deb)"},
                   {"section", d.text(out.Section), "Debian section (default \"misc\")"},
                   {"priority", d.text(out.Priority), "Debian priority (default \"optional\")"},
                   {"depends", d.texts(out.Depends),
                    "Debian dependencies; absent: the shared libraries the runtime needs; a present list replaces them"},
                   {"recommends", d.texts(out.Recommends), "Debian recommended packages"}});
}

Status decodeRpmPackage(const Decoder& d, const Json& v, const std::string& path, RpmPackage& out) {
  return d.object(v, path,
                  {{"license", d.text(out.License), "the package's licence (required for an .rpm)"},
                   {"group", d.text(out.Group), "RPM group"},
                   {"requires", d.texts(out.Requires),
                    "RPM requirements; absent: the shared libraries the runtime needs; a present list replaces them"}});
}

Status decodeDesktopEntry(const Decoder& d, const Json& v, const std::string& path, DesktopEntry& out) {
  return d.object(v, path,
                  {{"categories", d.text(out.Categories), "desktop entry categories (default \"Utility;\")"},
                   {"comment", d.text(out.Comment), "desktop entry comment (default: app.description)"},
                   {"startupWMClass", d.text(out.StartupWMClass),
                    "desktop entry StartupWMClass (default: the executable's name)"}});
}

// The presence of a "deb" or "rpm" object, even an empty one, creates its record; a null leaves it
// absent.
Status decodeLinuxInstaller(const Decoder& d, const Json& v, const std::string& path, LinuxInstaller& out) {
  return d.object(v, path,
                  {{"packageName", d.text(out.PackageName),
                    "the .deb and .rpm package name (default: the application's name in lower case)"},
                   {"deb", d.record(out.Deb, decodeDebPackage), "make a Debian package (.deb)"},
                   {"rpm", d.record(out.Rpm, decodeRpmPackage), "make an RPM package (.rpm, needs rpmbuild)"},
                   {"desktop", d.record(out.Desktop, decodeDesktopEntry), "the packages' desktop entry"},
                   {"appImage", d.boolean(out.AppImage), "make a Velopack AppImage and update packages (default false)"}});
}

Status decodeLinux(const Decoder& d, const Json& v, const std::string& path, Linux& out) {
  return d.object(v, path, {{"icon", d.text(out.Icon), "window icon of a development run (.png)"},
                            {"extras", d.record(out.Extras, decodeExtras), "extra files copied beside the executable"},
                            {"installer", d.record(out.Installer, decodeLinuxInstaller), "Linux packages made by pack"}});
}

// Keys match in any letter case, so "windows" works too, while messages show the spelling given
// here.
Status decodeBundle(const Decoder& d, const Json& v, const std::string& path, Bundle& out) {
  return d.object(v, path,
                  {{"Windows", d.record(out.Windows, decodeWindows), "settings of the Windows application"},
                   {"macOS", d.record(out.MacOS, decodeMacOS), "settings of the macOS application"},
                   {"Linux", d.record(out.Linux, decodeLinux), "settings of the Linux application"}});
}

// The descriptions call the name required, but decoding accepts an app without one;
// loadProjectConfig makes that check. Adding a key to this table makes it readable and puts it in
// the schema at the same time.
Status decodeApp(const Decoder& d, const Json& v, const std::string& path, App& out) {
  return d.object(v, path,
                  {{"name", d.text(out.Name), "the application's name: its executable, its bundle, installer defaults (required)"},
                   {"version", d.record(out.Version, decodeVersion), "the application's version; absent: SNAPSHOT"},
                   {"author", d.text(out.Author), "publisher, in version resources and update packages"},
                   {"copyright", d.text(out.Copyright), "copyright text of version resources and bundle"},
                   {"description", d.text(out.Description), "description of version resources"},
                   {"bundle", d.record(out.Bundle, decodeBundle), "per-platform settings"},
                   {"encryptionEnabled", d.boolean(out.EncryptionEnabled),
                    "pack the sources into the encrypted app.bin (default true) rather than app.zip"},
                   {"locales", d.texts(out.Locales), "locales kept in the bundle (en, en-US, sr-Latn, es-419) or \"all\"; en-US is always kept"},
                   {"nodeModules", d.texts(out.NodeModules), "npm packages shipped with the application besides those it imports"},
                   {"schemes", d.texts(out.Schemes), "URL schemes the application registers"},
                   {"files", d.texts(out.Files),
                    "the application's own data files (paths, folders or patterns with **) packed beside out/"},
                   {"keepFiles", d.texts(out.KeepFiles),
                    "archive paths or patterns of package files to ship although the default rules leave them out"}});
}

// The whole document: the application's record, and the editor's reference to this schema.
Status decodeConfig(const Decoder& d, const Json& v, const std::string& path, Config& cfg) {
  // Listing "$schema" keeps it from being reported as an unknown setting.
  return d.object(v, path,
                  {{"$schema", d.ignoredText(), "the JSON Schema of this file, for editors"},
                   {"app", d.record(cfg.App, decodeApp), "the application's configuration"}});
}

}  // namespace

// Checks only the shape of the document, not the meaning of its values; that is left to the
// validators. Warnings are added as keys are met, so the list may be partly filled when an error
// is returned.
Result<Config> DecodeConfig(std::string_view json, std::vector<std::string>* warnings) {
  Decoder d(kConfigFileName, warnings);
  VK_ASSIGN_OR_RETURN(Json doc, d.parse(json));
  Config cfg;
  VK_TRY(decodeConfig(d, doc, "", cfg));
  return cfg;
}

// Combines a fixed header with the schema generated from decodeConfig. As the JSON type keeps
// insertion order, the header keys come first and the output is the same on every run.
std::string ConfigSchemaText() {
  Json schema = {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
                 {"title", kConfigFileName},
                 {"description", "The configuration of a Vorkantel application project"}};
  // The top level is an object, never null.
  Json body = Decoder::schemaOf(decodeConfig);
  // Replaces the usual pair of "object" and "null"; an empty document would have no app, which the
  // next line requires.
  body["type"] = "object";
  body["required"] = Json::array({"app"});
  for (auto& [key, value] : body.items()) schema[key] = std::move(value);
  return schema.dump(2) + "\n";
}

void PrintConfigWarning(const std::string& warning) { Println(Yellow("Warning: ") + warning); }

namespace {

// Shared by both loaders below, which differ only in whether a failure to read or decode is also
// printed. Later failures are returned without printing in either case.
Result<std::shared_ptr<App>> loadProjectConfig(const std::filesystem::path& projectDir, const ConfigWarnings& warn,
                                               bool printReadErrors) {
  auto text = ReadFile(projectDir / kConfigFileName);
  if (!text) {
    if (printReadErrors) Println(text.error().Message());
    return Err(std::move(text).error());
  }
  std::vector<std::string> warnings;
  auto cfg = DecodeConfig(*text, &warnings);
  if (!cfg) {
    if (printReadErrors) Println(cfg.error().Message());
    return Err(std::move(cfg).error());
  }
  // Passed on before the check for the app record: with the key misspelled as "ap", the user sees
  // the suggested spelling ahead of the error. A document that fails to decode gives no warnings.
  for (const std::string& w : warnings) warn(w);
  // A missing or null app and an app without a name give the same message, and the validators
  // below can rely on a name that is not empty.
  if (!cfg->App || cfg->App->Name.empty()) return Errf("No 'app' property in {}", kConfigFileName);
  // The application is moved out of the decoded document, so cfg must not be used from here on.
  auto app = std::make_shared<App>(std::move(*cfg->App));

  // The checks run one after another and the first failure is returned, so a file with several
  // mistakes shows them one at a time.
  VK_TRY(ValidateAppName(*app));
  VK_TRY(ValidateFileNames(*app));
  VK_TRY(ValidateDmgWindow(*app));
  VK_TRY(ValidateLocales(*app));
  VK_TRY(ValidateNodeModules(*app));
  VK_TRY(ValidateAppFiles(*app));
  VK_TRY(ValidateKeepFiles(*app));
  if (app->Bundle) {
    // Every platform record is checked, whatever the host, so a broken one never waits for its host.
    if (app->Bundle->MacOS) VK_TRY(ValidateBundleExtras(app->Bundle->MacOS->Extras, "app.bundle.macOS"));
    if (app->Bundle->Windows) VK_TRY(ValidateBundleExtras(app->Bundle->Windows->Extras, "app.bundle.Windows"));
    if (app->Bundle->Linux) VK_TRY(ValidateBundleExtras(app->Bundle->Linux->Extras, "app.bundle.Linux"));
  }
  VK_TRY(ValidateLinuxInstaller(*app));
  return app;
}

}  // namespace

Result<std::shared_ptr<App>> GetProjectConfig(const std::filesystem::path& projectDir, const ConfigWarnings& warn) {
  return loadProjectConfig(projectDir, warn, true);
}

Result<std::shared_ptr<App>> ReadProjectConfig(const std::filesystem::path& projectDir, const ConfigWarnings& warn) {
  return loadProjectConfig(projectDir, warn, false);
}

// Takes only the version from package.json. A file without one gives an empty text and no error,
// so the caller has to tell the two apart by the content.
Result<std::string> GetPackageJsonConfig(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / "package.json";
  auto text = ReadFile(file);
  if (!text) {
    Println(text.error().Message());
    return Err(std::move(text).error());
  }
  // Made without a warnings list, because the many other keys of a package.json are expected and
  // not worth a message.
  Decoder d(PathText(file));
  std::string version;
  auto doc = d.parse(*text);
  // Joins the parse and the decode into one status, so that both kinds of failure are printed and
  // returned by the same branch.
  Status st = doc ? d.object(*doc, "", {{"version", d.text(version)}}) : Status(Err(doc.error()));
  if (!st) {
    Println(st.error().Message());
    return Err(std::move(st).error());
  }
  return version;
}

bool IsEncryptionEnabled(const App& app) { return app.EncryptionEnabled.value_or(true); }

// An empty result means that all locales are kept. It arises only from "all", since in other cases
// en-US is added. For " de", "DE" and "fr" the result is "de", "fr", "en-US".
std::vector<std::string> GetLocales(const App& app) {
  // A first pass of its own, so "all" wins wherever it stands in the list and in any letter case.
  for (const std::string& l : app.Locales) {
    if (ToLower(Trim(l)) == "all") return {};
  }
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& l : app.Locales) {
    std::string_view trimmed = Trim(l);
    std::string key = ToLower(trimmed);
    // Duplicates are found by the lower-case key, but the first spelling is kept. Blank entries
    // and texts that are not locale names are dropped without an error.
    if (key.empty() || !IsLocaleToken(key) || seen.contains(key)) continue;
    seen.insert(key);
    out.emplace_back(trimmed);
  }
  // Compared with the full name, so a list with only "en" still gets en-US added.
  if (!seen.contains("en-us")) out.emplace_back("en-US");
  return out;
}

// Returns a copy, empty when the bundle or the platform's record is missing, so callers need not
// test for either.
BundleExtras PlatformExtras(const App& app, const Platform& platform) {
  if (!app.Bundle) return {};
  const Bundle& b = *app.Bundle;
  switch (platform.Kind) {
    case Os::Mac:
      return b.MacOS ? b.MacOS->Extras : BundleExtras{};
    case Os::Windows:
      return b.Windows ? b.Windows->Extras : BundleExtras{};
    case Os::Linux:
      return b.Linux ? b.Linux->Extras : BundleExtras{};
  }
  return {};
}

// Replaces a value only when the whole text is a reference: "${PIN}" is looked up as "PIN", while
// "a${PIN}" comes back unchanged. An unset variable gives an empty text, the same as a setting
// left empty.
std::string GetValue(const std::string& value, const EnvLookup& env) {
  if (value.size() < 3 || !value.starts_with("${") || !value.ends_with("}")) return value;
  const std::string name = value.substr(2, value.size() - 3);
  if (name.empty()) return "";
  const char* found = env(name.c_str());
  return found ? std::string(found) : std::string();
}

// Collects the values of variables mentioned anywhere inside a text, without changing it. For
// "sign -p ${PIN} file" it returns the value of PIN. Repeated names give repeated values.
std::vector<std::string> ValuesNamedIn(const std::string& text, const EnvLookup& env) {
  std::vector<std::string> values;
  // The search resumes just behind the opening mark, not behind the closing brace. In "${a${B}"
  // the first try yields the unusable name "a${B", and the next still finds B.
  for (size_t at = text.find("${"); at != std::string::npos; at = text.find("${", at + 2)) {
    const size_t end = text.find('}', at + 2);
    // Without a closing brace after this point no later reference can be complete either.
    if (end == std::string::npos) break;
    const std::string name = text.substr(at + 2, end - at - 2);
    if (name.empty() || name.find_first_of("${ \t") != std::string::npos) continue;
    // Unset and empty variables contribute nothing, so the list holds no empty texts.
    if (const char* value = env(name.c_str()); value != nullptr && *value != '\0') values.emplace_back(value);
  }
  return values;
}

// Looks up the signing settings of both platforms, whatever the host. A platform without a record
// leaves its values empty, as does a variable that is not set.
SigningValues ResolveSigningValues(const App& app, const EnvLookup& env) {
  SigningValues values;
  if (!app.Bundle) return values;
  if (const auto& win = app.Bundle->Windows) {
    // Resolved first, because the text taken from the environment may itself name variables: if
    // CMD holds "tool ${PIN}", a setting of "${CMD}" puts the value of PIN in SignCommandEnv,
    // while the command keeps "${PIN}" as written.
    values.SignCommand = GetValue(win->SignCommand, env);
    // The developer keeps these out of the file for a reason, whatever the command does with them.
    values.SignCommandEnv = ValuesNamedIn(values.SignCommand, env);
  }
  if (const auto& mac = app.Bundle->MacOS) {
    values.CodesignIdentity = GetValue(mac->CodesignIdentity, env);
    values.TeamID = GetValue(mac->TeamID, env);
    values.AppleID = GetValue(mac->AppleID, env);
    values.Password = GetValue(mac->Password, env);
  }
  return values;
}

}  // namespace vk
