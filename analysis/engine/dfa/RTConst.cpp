/*
 * Keeps one shared object per distinct constant. MakeUnique looks a heap constant up in a
 * process-wide hash table by hash, type and comparison, and either files it there or swaps it for
 * the equal one already filed. Reference counts then decide its life: the last Release deletes the
 * constant, and its destructor takes it out of the table. The live pools form a second shared
 * list, whose newest member supplies the prototypes that GetNaN and GetUndef clone. A filed
 * constant must keep its value, since its slot depends on its hash.
 */
#include "analysis/engine/dfa/RTConst.h"

#include <cstdint>
#include <typeinfo>
#include <vector>

#include "analysis/engine/kernel/Assert.h"

namespace krnl {

const PointerData PointerData::NULLP{};

namespace {

// The unique constants by hash, open addressed in one array (a lookup is made for every constant
// the analyses compute, and reads one run of slots). Entries are not owned: a pooled constant
// leaves the table when its last reference goes.
class UniqueTable {
public:
  struct Slot {
    RTConst* constant = nullptr;
    int hash = 0;
  };
  // Calls match(constant) on the constants of a hash in turn; the first it accepts, or null.
  template <class Match> RTConst* Find(int hash, Match match) const {
    if (m_slots.empty())
      return nullptr;
    // The scan ends at the first free slot. Insert keeps at least half the slots free, so there is
    // one to meet.
    for (size_t i = Home(hash); m_slots[i].constant; i = (i + 1) & m_mask)
      if (m_slots[i].hash == hash && match(m_slots[i].constant))
        return m_slots[i].constant;
    return nullptr;
  }
  void Insert(RTConst* constant, int hash) {
    // With 256 slots, 128 constants fit; the 129th gives 258 > 256 and doubles the array first.
    if ((count + 1) * 2 > m_slots.size())
      Grow();
    size_t i = Home(hash);
    while (m_slots[i].constant)
      i = (i + 1) & m_mask;
    m_slots[i] = {constant, hash};
    ++count;
  }
  void Remove(const RTConst* constant, int hash) {
    if (m_slots.empty())
      return;
    size_t i = Home(hash);
    while (m_slots[i].constant && m_slots[i].constant != constant)
      i = (i + 1) & m_mask;
    if (!m_slots[i].constant)
      return;
    // Backward-shift deletion: the slots after the hole that may sit there move up, so that no
    // probe run is broken and no tombstones pile up.
    for (size_t j = (i + 1) & m_mask; m_slots[j].constant; j = (j + 1) & m_mask) {
      // For example, with homes 5, 5 and 7 in slots 5, 6 and 7, removing slot 5 moves the second
      // entry there (1 >= 1). The third stays, as it is at its home (0 >= 1 fails), and slot 6 is
      // cleared.
      const size_t home = Home(m_slots[j].hash);
      // j may move to i when its home is not in the cyclic range (i, j].
      if (((j - home) & m_mask) >= ((j - i) & m_mask)) {
        m_slots[i] = m_slots[j];
        i = j;
      }
    }
    m_slots[i] = Slot{};
    --count;
  }

  size_t count = 0;

private:
  size_t Home(int hash) const {
    // Going through 32 bits keeps a negative hash from being sign-extended. The mixing spreads
    // hashes that differ in few bits, and the mask works because the size is 256 doubled some
    // number of times.
    auto h = static_cast<uint64_t>(static_cast<uint32_t>(hash));
    h ^= h >> 16;
    h *= 0x45d9f3bull;
    h ^= h >> 16;
    h *= 0x45d9f3bull;
    h ^= h >> 16;
    return static_cast<size_t>(h) & m_mask;
  }
  void Grow() {
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? 256 : old.size() * 2, Slot{});
    m_mask = m_slots.size() - 1;
    // Insert counts the entries again. It cannot call Grow from here, because the doubled array is
    // at most about a quarter full.
    count = 0;
    for (const Slot& s : old)
      if (s.constant)
        Insert(s.constant, s.hash);
  }

  std::vector<Slot> m_slots;
  size_t m_mask = 0;
};

UniqueTable& Table() {
  // Never destroyed, so constants released during program exit can still remove themselves.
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

// Offset and size are in bits and must be whole bytes: offset 16 with size 32 gives bytes 2 to 5.
// The range test subtracts instead of adding, so it cannot overflow.
MemoryRepr MemoryRepr::ReadBlock(unsigned offset, unsigned size) const {
  if (!m_valid || offset % 8 != 0 || size % 8 != 0)
    return MemoryRepr();
  size_t from = offset / 8, count = size / 8;
  if (from > m_bytes.size() || count > m_bytes.size() - from)
    return MemoryRepr();
  return MemoryRepr(m_bytes.ByteSubstr(from, count));
}

// Copies the value only. The copy does not take over the source's place in the table, its
// reference count or its cached hash and weight.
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
  // The cached hash and weight belonged to the old value.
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
  // Uses the stored hash, because a derived class's part is already gone here and the hash could
  // not be computed again.
  Table().Remove(this, m_hash);
}

RTConst* RTConst::Clone() const {
  return new RTConst(*this);
}
// Both this and isFalse answer false, so a false answer here does not mean that the condition
// fails.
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

// BuildMemoryRepr supplies the bytes, ReadBlock cuts out the range, and CreateNew wraps it, giving
// not-a-constant when the range cannot be read.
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

// Answers 1 for equal, 0 for different, and -1 when the kinds differ or this class cannot compare
// them. MakeUnique accepts only 1.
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

// Constants that compare equal must hash alike, or MakeUnique would miss the pooled one.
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
  // Cached only once pooled, since an unpooled constant can still be assigned another value.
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

// Consumes the caller's reference to value and returns one to the pooled constant, which may be
// another object. The value must come from new, because a duplicate is released here.
RTConst* RTConst::MakeUnique(RTConst* value) {
  if (!value || value->m_unique)
    return value;
  UniqueTable& table = Table();
  const int h = value->MakeHashCode();
  if (RTConst* c = table.Find(h, [value](RTConst* c) {
        return typeid(*c) == typeid(*value) && c->CompareTo(value, true) == 1 &&
               value->CompareTo(c, true) == 1;
      })) {
    c->AddRef();
    value->Release();
    return c;
  }
  value->m_unique = true;
  value->m_hash = h;
  value->m_hashSet = true;
  table.Insert(value, h);
  return value;
}

// A valid block gives a constant that is not pooled yet; an invalid one gives the pooled
// not-a-constant.
RTConst* RTConst::CreateNew(const MemoryRepr& block) {
  if (!block.IsValid())
    return GetNaN();
  return new RTConst(block);
}

RTConst* RTConst::GetNaN() {
  RTConstPoolBase* pool = RTConstPoolBase::Current();
  // The prototype itself is never pooled, only its clone, so it must stay alive while its pool is
  // the current one.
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
  // Pools may end in any order; erasing in place keeps the newest remaining one last, where
  // Current looks.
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
