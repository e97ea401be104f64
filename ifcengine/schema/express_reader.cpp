// Reader of EXPRESS schema files (ISO 10303-11), the subset that IFC schemas use: TYPE and
// ENTITY declarations. FUNCTION, RULE and PROCEDURE bodies and WHERE/UNIQUE rules are skipped.
#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <span>

#include "ifcengine/schema/schema.h"

namespace ifcengine::schema {

// Only ASCII 'a' to 'z' are shifted down by 32; every other byte, including non-ASCII ones, passes
// unchanged, so the length stays the same.
std::string toUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

namespace {

// A view into the schema text. identifier marks runs of letters, digits and '_', so numbers such
// as 255 become identifier tokens too, while quoted strings and single punctuation characters do
// not.
struct Token {
  std::string_view text;
  bool identifier = false;
};

// Character classes by table: the tokenizer sees every byte of a schema of some 370 kB.
enum : std::uint8_t { kOther = 0, kSpace = 1, kIdent = 2 };
// Built at compile time; every byte not listed here stays kOther.
constexpr std::array<std::uint8_t, 256> kCharClass = [] {
  std::array<std::uint8_t, 256> table{};
  for (char c : std::string_view(" \t\r\n\f")) table[static_cast<unsigned char>(c)] = kSpace;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = kIdent;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = kIdent;
  for (int c = '0'; c <= '9'; ++c) table[c] = kIdent;
  table['_'] = kIdent;
  return table;
}();
std::uint8_t charClass(char c) { return kCharClass[static_cast<unsigned char>(c)]; }

// Whitespace, (* *) comments and -- line comments yield no token. An unterminated comment or
// string runs to the end of the text. For "LIST [1:?] OF IfcLabel;" the tokens are LIST, [, 1, :,
// ?, ], OF, IfcLabel and ;.
std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  tokens.reserve(text.size() / 5);  // IFC schemas run at about 6 characters a token
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n) {
    char c = text[pos];
    const std::uint8_t kind = charClass(c);
    if (kind == kSpace) {
      ++pos;
    } else if (kind == kIdent) {
      std::size_t start = pos;
      while (pos < n && charClass(text[pos]) == kIdent) ++pos;
      tokens.push_back(Token{text.substr(start, pos - start), true});
    } else if (c == '(' && pos + 1 < n && text[pos + 1] == '*') {
      std::size_t close = text.find("*)", pos + 2);
      pos = close == std::string_view::npos ? n : close + 2;
    } else if (c == '-' && pos + 1 < n && text[pos + 1] == '-') {
      std::size_t close = text.find('\n', pos);
      pos = close == std::string_view::npos ? n : close + 1;
    } else if (c == '\'') {
      std::size_t close = text.find('\'', pos + 1);
      std::size_t end = close == std::string_view::npos ? n : close + 1;
      tokens.push_back(Token{text.substr(pos, end - pos), false});
      pos = end;
    } else {
      tokens.push_back(Token{text.substr(pos, 1), false});
      ++pos;
    }
  }
  return tokens;
}

// The token is upper-cased before comparing, so keyword must be given in upper case: is(t,
// "entity") never matches.
bool is(const Token& token, std::string_view keyword) {
  if (token.text.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    char c = token.text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != keyword[i]) return false;
  }
  return true;
}

bool isAggregateKeyword(const Token& token) {
  return is(token, "LIST") || is(token, "SET") || is(token, "BAG") || is(token, "ARRAY");
}

// Words to pass over when picking a type name out of a declaration, together with the aggregate
// keywords.
bool isTypeNoise(const Token& token) {
  return isAggregateKeyword(token) || is(token, "OF") || is(token, "OPTIONAL") || is(token, "UNIQUE") ||
         is(token, "GENERIC") || is(token, "EXTENSIBLE") || is(token, "GENERIC_ENTITY");
}

}  // namespace

// Walks the token list once with the cursor pos_ and writes the schema name, types and entities
// straight into Schema's private members as its friend. Each read method leaves pos_ just past the
// ';' that ends its declaration.
class ExpressReader {
 public:
  ExpressReader(Schema& schema, std::vector<Token> tokens) : schema_(schema), tokens_(std::move(tokens)) {}

  // Tokens outside a recognised declaration, such as END_SCHEMA, are passed one at a time.
  // Function, rule and procedure bodies are skipped up to their END keyword, so a TYPE or ENTITY
  // word inside them is not read as a declaration.
  void read() {
    while (pos_ < tokens_.size()) {
      const Token& token = tokens_[pos_];
      // The token after SCHEMA is taken as the name; the rest of that statement is skipped.
      if (is(token, "SCHEMA") && pos_ + 1 < tokens_.size()) {
        schema_.name_.assign(tokens_[pos_ + 1].text);
        skipStatement();
      } else if (is(token, "TYPE")) {
        readType();
      } else if (is(token, "ENTITY")) {
        readEntity();
      } else if (is(token, "FUNCTION")) {
        skipTo("END_FUNCTION");
      } else if (is(token, "RULE")) {
        skipTo("END_RULE");
      } else if (is(token, "PROCEDURE")) {
        skipTo("END_PROCEDURE");
      } else {
        ++pos_;
      }
    }
  }

 private:
  bool atEnd() const { return pos_ >= tokens_.size(); }

  // Stops on the first token equal to keyword and passes the statement it starts, e.g.
  // "END_FUNCTION;". With no such token, pos_ ends at the end of the list.
  void skipTo(std::string_view keyword) {
    while (!atEnd() && !is(tokens_[pos_], keyword)) ++pos_;
    skipStatement();
  }

  // Tokens up to the ';' that ends the statement at depth 0; moves past the ';'. A view into
  // the token list: statements are read many thousand times and need no copy.
  std::span<const Token> statement() {
    const std::size_t begin = pos_;
    // With no ';' left, the statement runs to the last token and pos_ ends at the end.
    std::size_t end = tokens_.size();
    // Parentheses and brackets count together, so a ';' inside (...) or [...] does not end the
    // statement.
    int depth = 0;
    while (!atEnd()) {
      const Token& token = tokens_[pos_++];
      // Only one-character tokens can be punctuation.
      if (token.text.size() != 1) continue;
      const char c = token.text[0];
      if (c == '(' || c == '[') ++depth;
      else if (c == ')' || c == ']') --depth;
      else if (c == ';' && depth <= 0) {
        end = pos_ - 1;
        break;
      }
    }
    return std::span<const Token>(tokens_.data() + begin, end - begin);
  }
  void skipStatement() { statement(); }

  void readType() {
    // head holds TYPE, the name, '=' and then the type itself, so the type starts at index 3.
    // Example: "TYPE T = LIST [3:4] OF INTEGER;" gives kSimple with underlying INTEGER, because
    // LIST, OF and the digit tokens 3 and 4 are passed over.
    std::span<const Token> head = statement();  // TYPE name = underlying type
    DefinedType type;
    if (head.size() >= 2) type.name.assign(head[1].text);
    std::size_t i = 3;
    while (i < head.size() && (is(head[i], "EXTENSIBLE") || is(head[i], "GENERIC_ENTITY"))) ++i;
    if (i < head.size() && is(head[i], "SELECT")) {
      type.kind = TypeKind::kSelect;
    } else if (i < head.size() && is(head[i], "ENUMERATION")) {
      type.kind = TypeKind::kEnumeration;
    }
    // For SELECT and ENUMERATION, every identifier from the first '(' on is an item: "SELECT (A,
    // B)" gives A and B, and the OF in "ENUMERATION OF (X, Y)" is not taken.
    if (type.kind != TypeKind::kSimple) {
      std::size_t open = i;
      while (open < head.size() && head[open].text != "(") ++open;
      for (std::size_t k = open; k < head.size(); ++k)
        if (head[k].identifier) type.items.emplace_back(head[k].text);
    } else {
      // The first identifier that is neither a word of isTypeNoise nor a number is used: in
      // "STRING(255)" that is STRING.
      for (std::size_t k = 3; k < head.size(); ++k)
        if (head[k].identifier && !isTypeNoise(head[k]) && !std::isdigit(static_cast<unsigned char>(head[k].text[0]))) {
          type.underlying.assign(head[k].text);
          break;
        }
    }
    while (!atEnd() && !is(tokens_[pos_], "END_TYPE")) ++pos_;
    skipStatement();
    // A type without a name is dropped.
    if (!type.name.empty()) schema_.types_.push_back(std::move(type));
  }

  void readEntity() {
    std::span<const Token> head = statement();  // ENTITY name [ABSTRACT] [SUPERTYPE OF (...)] [SUBTYPE OF (...)]
    Entity entity;
    if (head.size() >= 2) entity.name.assign(head[1].text);
    // ABSTRACT is taken anywhere in the head. Supertype names are the identifiers after SUBTYPE OF
    // up to the first ')', so "SUBTYPE OF (B)" gives B, and the scan stops there.
    for (std::size_t i = 2; i < head.size(); ++i) {
      if (is(head[i], "ABSTRACT")) entity.abstract = true;
      if (is(head[i], "SUBTYPE") && i + 1 < head.size() && is(head[i + 1], "OF")) {
        for (std::size_t k = i + 2; k < head.size() && head[k].text != ")"; ++k)
          if (head[k].identifier) entity.supertype_names.emplace_back(head[k].text);
        break;
      }
    }
    // Statements are explicit attributes until DERIVE, INVERSE, UNIQUE or WHERE switches the
    // section. These words are checked only at the start of a statement, so a UNIQUE inside an
    // attribute's type does not switch it.
    enum class Section { kExplicit, kDerive, kInverse, kSkip } section = Section::kExplicit;
    while (!atEnd()) {
      const Token& token = tokens_[pos_];
      // Passes END_ENTITY together with its ';'.
      if (is(token, "END_ENTITY")) {
        skipStatement();
        break;
      }
      if (is(token, "DERIVE")) {
        section = Section::kDerive;
        ++pos_;
        continue;
      }
      if (is(token, "INVERSE")) {
        section = Section::kInverse;
        ++pos_;
        continue;
      }
      if (is(token, "UNIQUE") || is(token, "WHERE")) {
        section = Section::kSkip;
        ++pos_;
        continue;
      }
      std::span<const Token> body = statement();
      // A lone ';' gives an empty body; a body is never empty in the read methods below.
      if (body.empty()) continue;
      switch (section) {
        case Section::kExplicit: readExplicit(body, entity); break;
        case Section::kDerive: readDerived(body, entity); break;
        case Section::kInverse: readInverse(body, entity); break;
        case Section::kSkip: break;
      }
    }
    if (!entity.name.empty()) schema_.entities_.push_back(std::move(entity));
  }

  // All names before ':' share one type, so "A, B : OPTIONAL X;" adds two optional attributes of
  // type X. type_name is the last identifier after ':' that is neither a word of isTypeNoise nor a
  // number, so built-in names such as REAL land there as well.
  static void readExplicit(std::span<const Token> body, Entity& entity) {
    if (is(body[0], "SELF")) return;  // a redeclared inherited attribute: no new position
    std::vector<std::string> names;
    std::size_t i = 0;
    for (; i < body.size() && body[i].text != ":"; ++i)
      if (body[i].identifier) names.emplace_back(body[i].text);
    ExplicitAttribute attribute;
    for (std::size_t k = i + 1; k < body.size(); ++k) {
      if (is(body[k], "OPTIONAL")) attribute.optional = true;
      else if (isAggregateKeyword(body[k]) && attribute.type_name.empty() && !attribute.aggregate) attribute.aggregate = true;
      if (body[k].identifier && !isTypeNoise(body[k]) && !std::isdigit(static_cast<unsigned char>(body[k].text[0])))
        attribute.type_name.assign(body[k].text);
    }
    for (std::string& name : names) {
      ExplicitAttribute copy = attribute;
      copy.name = std::move(name);
      entity.attributes.push_back(std::move(copy));
    }
  }

  // "SELF\P.N : ..." gives N, the identifier after the first '.'; otherwise the first token is the
  // name. Only the name is kept.
  static void readDerived(std::span<const Token> body, Entity& entity) {
    DerivedAttribute derived;
    if (is(body[0], "SELF")) {
      // SELF \ Supertype . Name : ...
      for (std::size_t k = 0; k + 1 < body.size(); ++k)
        if (body[k].text == "." && body[k + 1].identifier) {
          derived.name.assign(body[k + 1].text);
          break;
        }
    } else {
      derived.name.assign(body[0].text);
    }
    if (!derived.name.empty()) entity.derived.push_back(std::move(derived));
  }

  // "Uses : SET [0:?] OF H FOR Used;" gives entity_name H, for_attribute Used and aggregate true.
  // entity_name is the last eligible identifier before FOR.
  static void readInverse(std::span<const Token> body, Entity& entity) {
    if (is(body[0], "SELF")) return;
    InverseAttribute inverse;
    inverse.name.assign(body[0].text);
    std::size_t k = 1;
    while (k < body.size() && body[k].text != ":") ++k;
    for (++k; k < body.size(); ++k) {
      if (is(body[k], "SET") || is(body[k], "BAG")) {
        inverse.aggregate = true;
      } else if (is(body[k], "FOR")) {
        if (k + 1 < body.size()) inverse.for_attribute.assign(body[k + 1].text);
        break;
      } else if (body[k].identifier && !isTypeNoise(body[k]) && !std::isdigit(static_cast<unsigned char>(body[k].text[0]))) {
        inverse.entity_name.assign(body[k].text);
      }
    }
    // An inverse lacking the entity or the FOR attribute is dropped.
    if (!inverse.entity_name.empty() && !inverse.for_attribute.empty()) entity.inverses.push_back(std::move(inverse));
  }

  // Not owned: the Schema being filled.
  Schema& schema_;
  // Views into the text given to parse; every name is copied out with assign, so the Schema never
  // refers to that text afterwards.
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
};

// The text needs to live only for this call.
std::unique_ptr<Schema> Schema::parse(std::string_view text) {
  std::unique_ptr<Schema> schema(new Schema());
  ExpressReader reader(*schema, tokenize(text));
  reader.read();
  if (schema->entities_.empty() || !schema->link()) return nullptr;
  return schema;
}

// Runs once, after the reader has filled entities_ and types_ and before any look-up. The name
// maps keep views into those vectors, so neither may grow afterwards.
bool Schema::link() {
  const std::size_t n = entities_.size();
  // The maps' keys view names held by entities_ and types_, which stay put from here on; the
  // hash and equality ignore letter case, so no upper-cased copies are needed.
  entity_by_name_.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // upper_name is filled first because the map key views it.
    entities_[i].upper_name = toUpper(entities_[i].name);
    entity_by_name_.emplace(entities_[i].upper_name, i);
  }
  type_by_name_.reserve(types_.size());
  for (std::uint32_t i = 0; i < types_.size(); ++i) type_by_name_.emplace(types_[i].name, i);
  for (std::uint32_t i = 0; i < n; ++i) {
    for (const std::string& name : entities_[i].supertype_names) {
      EntityIndex super = findEntity(name);
      // Unknown supertype names are dropped. Each link is stored in both directions, as a
      // supertype of i and as a subtype of the parent.
      if (!super.valid()) continue;
      entities_[i].supertypes.push_back(super);
      entities_[super.value].subtypes.push_back(EntityIndex{i});
    }
  }
  // Inherited attributes come first; 0 = not yet, 1 = in progress, 2 = done.
  std::vector<std::uint8_t> state(n, 0);
  const CaseInsensitiveEqual same_name;
  // Depth first over supertypes, so each parent is flattened before a child copies it. With A(x)
  // and B SUBTYPE OF A with (y), B gets x, y with own_begin 1, and x keeps declared_in A and
  // own_index 0. A second supertype's attributes follow the first's.
  std::function<void(std::uint32_t)> complete = [&](std::uint32_t i) {
    if (state[i] != 0) return;  // done, or a cycle (left as it is)
    state[i] = 1;
    std::size_t inherited_count = 0, inherited_inverse_count = 0;
    for (EntityIndex super : entities_[i].supertypes) {
      complete(super.value);
      inherited_count += entities_[super.value].attributes.size();
      inherited_inverse_count += entities_[super.value].inverses.size();
    }
    Entity& entity = entities_[i];
    std::vector<ExplicitAttribute> attributes;
    std::vector<InverseAttribute> inverses;
    attributes.reserve(inherited_count + entity.attributes.size());
    inverses.reserve(inherited_inverse_count + entity.inverses.size());
    for (EntityIndex super : entity.supertypes) {
      const Entity& parent = entities_[super.value];
      attributes.insert(attributes.end(), parent.attributes.begin(), parent.attributes.end());
      inverses.insert(inverses.end(), parent.inverses.begin(), parent.inverses.end());
    }
    entity.own_begin = static_cast<std::uint32_t>(attributes.size());
    for (std::uint32_t k = 0; k < entity.attributes.size(); ++k) {
      entity.attributes[k].declared_in = EntityIndex{i};
      entity.attributes[k].own_index = k;
      attributes.push_back(std::move(entity.attributes[k]));
    }
    entity.attributes = std::move(attributes);
    // Only inherited positions below own_begin are marked, matched by name without regard to case.
    for (const DerivedAttribute& derived : entity.derived)
      for (std::uint32_t k = 0; k < entity.own_begin; ++k)
        if (same_name(entity.attributes[k].name, derived.name)) entity.attributes[k].derived_here = true;
    for (InverseAttribute& inverse : entity.inverses) {
      // An unknown entity name leaves the index invalid.
      inverse.entity = findEntity(inverse.entity_name);
      inverses.push_back(std::move(inverse));
    }
    entity.inverses = std::move(inverses);
    state[i] = 2;
  };
  for (std::uint32_t i = 0; i < n; ++i) complete(i);

  // Each entity's attribute names are indexed on its first look-up: a model names the
  // attributes of a few dozen entities out of several hundred.
  attributes_by_name_ = std::make_unique<LazyNames[]>(n);

  // One bit per (ancestor, entity) pair, rounded up to whole 64-bit words: 800 entities need
  // 640,000 bits, i.e. 10,000 words.
  kind_of_.assign((n * n + 63) / 64, 0);
  std::vector<std::uint32_t> pending;
  std::vector<std::uint32_t> seen(n, 0);  // the last entity i whose ancestors reached it, plus 1
  // For each i, every ancestor a reached through the supertypes, and i itself, sets bit a * n + i.
  // seen skips an ancestor already reached for this i through a second supertype. For n = 3 with
  // entity 2 a subtype of 0, bits 8 and 2 are set.
  for (std::uint32_t i = 0; i < n; ++i) {
    pending.assign(1, i);
    while (!pending.empty()) {
      std::uint32_t a = pending.back();
      pending.pop_back();
      if (seen[a] == i + 1) continue;
      seen[a] = i + 1;
      const std::size_t bit = static_cast<std::size_t>(a) * n + i;
      kind_of_[bit / 64] |= std::uint64_t{1} << (bit % 64);
      for (EntityIndex super : entities_[a].supertypes) pending.push_back(super.value);
    }
  }
  return true;
}

EntityIndex Schema::findEntity(std::string_view name) const {
  auto it = entity_by_name_.find(name);
  return it == entity_by_name_.end() ? EntityIndex{} : EntityIndex{it->second};
}

const DefinedType* Schema::findType(std::string_view name) const {
  auto it = type_by_name_.find(name);
  return it == type_by_name_.end() ? nullptr : &types_[it->second];
}

// The acquire load pairs with the release store in indexNames, so a thread that sees ready also
// sees the finished map without locking. Under the mutex a relaxed re-check is enough, the lock
// already ordering it, and it stops a second thread from indexing again.
AttributeId Schema::findAttribute(EntityIndex entity, std::string_view name) const {
  if (!entity.valid() || entity.value >= entities_.size()) return {};
  LazyNames& lazy = attributes_by_name_[entity.value];
  if (!lazy.ready.load(std::memory_order_acquire)) {
    std::lock_guard lock(names_mutex_);
    if (!lazy.ready.load(std::memory_order_relaxed)) indexNames(entity.value);
  }
  auto it = lazy.names.find(name);
  return it == lazy.names.end() ? AttributeId{} : it->second;
}

// Called with names_mutex_ held and ready false; ready is stored last. Keys view names in the
// entity's vectors. Explicit indices are parameter positions, inherited first, and emplace keeps
// an existing key, so between equal explicit names the earlier position wins.
void Schema::indexNames(std::uint32_t entity) const {
  LazyNames& lazy = attributes_by_name_[entity];
  const Entity& declared = entities_[entity];
  auto& names = lazy.names;
  names.reserve(declared.attributes.size() + declared.inverses.size() + declared.derived.size());
  // The first of equal names wins: explicit, then inverse, then derived.
  for (std::uint32_t k = 0; k < declared.attributes.size(); ++k)
    names.emplace(declared.attributes[k].name, AttributeId{AttributeKind::kExplicit, k});
  for (std::uint32_t k = 0; k < declared.inverses.size(); ++k)
    names.emplace(declared.inverses[k].name, AttributeId{AttributeKind::kInverse, k});
  for (std::uint32_t k = 0; k < declared.derived.size(); ++k)
    names.emplace(declared.derived[k].name, AttributeId{AttributeKind::kDerived, k});
  lazy.ready.store(true, std::memory_order_release);
}

// Tests every entity against the bit table, so the result is in index order and includes the
// entity itself, whose own bit link sets.
std::vector<EntityIndex> Schema::subtypesOf(EntityIndex entity) const {
  std::vector<EntityIndex> out;
  if (!entity.valid() || entity.value >= entities_.size()) return out;
  for (std::uint32_t i = 0; i < entities_.size(); ++i)
    if (isKindOf(EntityIndex{i}, entity)) out.push_back(EntityIndex{i});
  return out;
}

}  // namespace ifcengine::schema
