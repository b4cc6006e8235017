#include "analysis/engine/dfa/RTConst.h"

#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "analysis/engine/kernel/Assert.h"

namespace krnl {

const PointerData PointerData::NULLP{};

namespace {

// The unique constants by hash. Entries are not owned: a pooled constant leaves the table when
// its last reference goes.
struct UniqueTable {
  std::unordered_map<int, std::vector<RTConst*>> byHash;
  size_t count = 0;
};

UniqueTable& Table() {
  static auto* table = new UniqueTable();
  return *table;
}

// The live pools, newest last.
std::vector<RTConstPoolBase*>& Pools() {
  static auto* pools = new std::vector<RTConstPoolBase*>();
  return *pools;
}

const RTConst& BaseNaN() {
  static const RTConst value(ctNaN);
  return value;
}
const RTConst& BaseUndef() {
  static const RTConst value(ctUndef);
  return value;
}

const char* KindName(enConstType kind) {
  switch (kind) {
  case ctNaN:
    return "ctNaN";
  case ctUndef:
    return "ctUndef";
  case ctAlias:
    return "ctAlias";
  case ctPointer:
    return "ctPointer";
  case ctBlock:
    return "ctBlock";
  case ctArithmetic:
    return "ctArithmetic";
  case ctString:
    return "ctString";
  }
  return "ct?";
}

} // namespace

MemoryRepr MemoryRepr::ReadBlock(unsigned offset, unsigned size) const {
  if (!m_valid || offset % 8 != 0 || size % 8 != 0)
    return MemoryRepr();
  size_t from = offset / 8, count = size / 8;
  if (from > m_bytes.size() || count > m_bytes.size() - from)
    return MemoryRepr();
  return MemoryRepr(m_bytes.ByteSubstr(from, count));
}

RTConst::RTConst(const RTConst& other)
    : m_kind(other.m_kind), m_pointer(other.m_pointer), m_alias(other.m_alias),
      m_block(other.m_block) {}

RTConst& RTConst::operator=(const RTConst& other) {
  if (this == &other)
    return *this;
  if (m_unique)
    _KS_ASSERT("dfa\\RTConst", 86, "!IsUnique()");
  m_kind = other.m_kind;
  m_pointer = other.m_pointer;
  m_alias = other.m_alias;
  m_block = other.m_block;
  m_hashSet = m_weightSet = false;
  return *this;
}

void* RTConst::operator new(size_t size) {
  return ::operator new(size);
}
void RTConst::operator delete(void* p) {
  ::operator delete(p);
}

RTConst::~RTConst() {
  if (!m_unique)
    return;
  UniqueTable& table = Table();
  auto it = table.byHash.find(m_hash);
  if (it == table.byHash.end())
    return;
  auto& list = it->second;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == this) {
      list.erase(list.begin() + static_cast<long>(i));
      --table.count;
      break;
    }
  if (list.empty())
    table.byHash.erase(it);
}

RTConst* RTConst::Clone() const {
  return new RTConst(*this);
}
bool RTConst::isTrue() const {
  return false;
}
bool RTConst::isFalse() const {
  return false;
}

void RTConst::BuildMemoryRepr(MemoryRepr& repr) const {
  repr = m_kind == ctBlock ? m_block : MemoryRepr();
}

int RTConst::GetMinSize(enConstType) const {
  return 0;
}

RTConst* RTConst::ReadMemory(unsigned offset, unsigned size, CType*, CNode*) const {
  MemoryRepr image;
  BuildMemoryRepr(image);
  return CreateNew(image.ReadBlock(offset, size));
}

CNode* RTConst::getCNode(bool) const {
  return nullptr;
}
long RTConst::GetFixedInt() const {
  return 0;
}

String RTConst::ToString(enConstPrintType) {
  switch (m_kind) {
  case ctPointer:
    if (m_pointer.null)
      return "{ctPointer: NULL}";
    return Format("{ctPointer: %u+%ld}", m_pointer.key, m_pointer.offset);
  case ctAlias:
    return Format("{ctAlias: %u+%ld}", m_alias.key, m_alias.offset);
  case ctBlock:
    return Format("{ctBlock: %zu bytes}", m_block.Bytes().size());
  default:
    return Format("{%s}", KindName(m_kind));
  }
}

bool RTConst::ToConstString(bool, String&) const {
  return false;
}

CompareCode RTConst::CompareTo(const RTConst* other, bool) const {
  if (!other)
    return 0;
  if (m_kind != other->m_kind)
    return -1;
  switch (m_kind) {
  case ctNaN:
  case ctUndef:
    return 1;
  case ctPointer:
    return m_pointer == other->m_pointer ? 1 : 0;
  case ctAlias:
    return m_alias == other->m_alias ? 1 : 0;
  case ctBlock:
    return m_block == other->m_block ? 1 : 0;
  default:
    return -1;
  }
}

int RTConst::MakeHashCode() const {
  int h = static_cast<int>(m_kind) << 8;
  switch (m_kind) {
  case ctPointer:
    return m_pointer.null
               ? h
               : h ^ static_cast<int>(m_pointer.key * 31u) ^ static_cast<int>(m_pointer.offset);
  case ctAlias:
    return h ^ static_cast<int>(m_alias.key * 31u) ^ static_cast<int>(m_alias.offset);
  case ctBlock:
    return h ^ static_cast<int>(GetKeyFromString(m_block.Bytes()));
  default:
    return h;
  }
}

int RTConst::MakeWeight() const {
  switch (m_kind) {
  case ctPointer:
    return 16;
  case ctAlias:
    return 8;
  case ctBlock:
    return static_cast<int>(m_block.Bytes().size());
  default:
    return 1;
  }
}

int RTConst::HashCode() const {
  if (m_hashSet)
    return m_hash;
  int h = MakeHashCode();
  if (m_unique) {
    m_hash = h;
    m_hashSet = true;
  }
  return h;
}

int RTConst::Weight() const {
  if (m_weightSet)
    return m_weight;
  int w = MakeWeight();
  if (m_unique) {
    m_weight = w;
    m_weightSet = true;
  }
  return w;
}

void RTConst::Release() {
  if (--m_refs <= 0)
    delete this;
}

RTConst* RTConst::MakeUnique(RTConst* value) {
  if (!value || value->m_unique)
    return value;
  UniqueTable& table = Table();
  const int h = value->MakeHashCode();
  auto& list = table.byHash[h];
  for (RTConst* c : list)
    if (typeid(*c) == typeid(*value) && c->CompareTo(value, true) == 1 &&
        value->CompareTo(c, true) == 1) {
      c->AddRef();
      value->Release();
      return c;
    }
  value->m_unique = true;
  value->m_hash = h;
  value->m_hashSet = true;
  list.push_back(value);
  ++table.count;
  return value;
}

RTConst* RTConst::CreateNew(const MemoryRepr& block) {
  if (!block.IsValid())
    return GetNaN();
  return new RTConst(block);
}

RTConst* RTConst::GetNaN() {
  RTConstPoolBase* pool = RTConstPoolBase::Current();
  const RTConst* proto = pool && pool->NaNPrototype() ? pool->NaNPrototype() : &BaseNaN();
  return MakeUnique(proto->Clone());
}

RTConst* RTConst::GetUndef() {
  RTConstPoolBase* pool = RTConstPoolBase::Current();
  const RTConst* proto = pool && pool->UndefPrototype() ? pool->UndefPrototype() : &BaseUndef();
  return MakeUnique(proto->Clone());
}

size_t RTConst::PoolSize() {
  return Table().count;
}

RTConstPoolBase::RTConstPoolBase(size_t elementSize, const RTConst* nanPrototype,
                                 const RTConst* undefPrototype)
    : m_elementSize(elementSize), m_nan(nanPrototype), m_undef(undefPrototype) {
  Pools().push_back(this);
}

RTConstPoolBase::~RTConstPoolBase() {
  auto& pools = Pools();
  for (size_t i = pools.size(); i-- > 0;)
    if (pools[i] == this) {
      pools.erase(pools.begin() + static_cast<long>(i));
      break;
    }
}

RTConstPoolBase* RTConstPoolBase::Current() {
  return Pools().empty() ? nullptr : Pools().back();
}

} // namespace krnl
