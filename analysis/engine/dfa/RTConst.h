// Runtime constants: the abstract values of constant propagation, the base the language libraries
// derive their constants from.
//
// A constant has a kind; the base knows the kinds that need no language (not a constant, undefined,
// alias, pointer, memory block) and leaves number and text kinds to the libraries. Constants are
// reference counted: a new one has one reference, Release drops one and deletes the constant at
// zero. MakeUnique hands a constant to the process's pool of unique constants and returns the
// pooled copy that equals it (strictly, and of the same class), so equal pooled values are one
// object; a pooled constant must not change any more, which is why only pooled constants cache
// their hash and weight.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/engine/kernel/Node.h"
#include "analysis/engine/kernel/String.h"

namespace krnl {

enum enConstType {
  ctNaN = 0,   // not a constant: the value is not known
  ctUndef = 1, // undefined: no value has been set
  ctAlias = 2, // the address of a memory area (AliasData)
  ctPointer = 3,
  ctBlock = 4, // the bytes of a whole memory block
  ctArithmetic = 5,
  ctString = 6,
};

enum enConstPrintType { cptDefault = 0, cptExponent = 1, cptFixed = 2 };

// 1 equal, 0 different, -1 not comparable (left to the caller).
using CompareCode = int;

// A pointer value: the memory key of the area it points to and a byte offset in it, or null.
struct PointerData {
  unsigned key = 0;
  long offset = 0;
  bool null = true;
  static const PointerData NULLP;
  friend bool operator==(const PointerData& a, const PointerData& b) {
    return a.null == b.null && (a.null || (a.key == b.key && a.offset == b.offset));
  }
};

// The address of a memory area: its memory key and a byte offset.
struct AliasData {
  unsigned key = 0;
  long offset = 0;
  friend bool operator==(const AliasData& a, const AliasData& b) {
    return a.key == b.key && a.offset == b.offset;
  }
};

// The memory image of a value: its bytes, or nothing when the value has no image.
class MemoryRepr {
public:
  MemoryRepr() = default;
  explicit MemoryRepr(const String& bytes) : m_bytes(bytes), m_valid(true) {}
  bool IsValid() const { return m_valid; }
  const String& Bytes() const { return m_bytes; }
  // The size in bits.
  size_t BitSize() const { return m_bytes.size() * 8; }
  // The part of size bits from bit offset; invalid unless both fall on bytes inside the image.
  MemoryRepr ReadBlock(unsigned offset, unsigned size) const;
  friend bool operator==(const MemoryRepr& a, const MemoryRepr& b) {
    return a.m_valid == b.m_valid && a.m_bytes == b.m_bytes;
  }

private:
  String m_bytes;
  bool m_valid = false;
};

class RTConst {
public:
  RTConst() = default; // not a constant
  explicit RTConst(enConstType kind) : m_kind(kind) {}
  explicit RTConst(const PointerData& pointer) : m_kind(ctPointer), m_pointer(pointer) {}
  explicit RTConst(const AliasData& alias) : m_kind(ctAlias), m_alias(alias) {}
  // A block value over a memory image.
  explicit RTConst(const MemoryRepr& block) : m_kind(ctBlock), m_block(block) {}
  // A copy is a new value of its own: one reference, not pooled.
  RTConst(const RTConst& other);
  // Takes the value; the reference count and the pooling stay this object's.
  RTConst& operator=(const RTConst& other);

  static void* operator new(size_t size);
  static void operator delete(void* p);

  virtual ~RTConst();
  virtual RTConst* Clone() const;
  virtual bool isTrue() const;
  virtual bool isFalse() const;
  virtual void BuildMemoryRepr(MemoryRepr& repr) const;
  // The least size in bits of a value of a kind.
  virtual int GetMinSize(enConstType kind) const;
  // A new value read from size bits at bit offset of this value's memory image.
  virtual RTConst* ReadMemory(unsigned offset, unsigned size, CType* type, CNode* node) const;
  // A new literal node of the value (the caller owns it), or null.
  virtual CNode* getCNode(bool decorate) const;
  virtual long GetFixedInt() const;
  virtual String ToString(enConstPrintType printType = cptDefault);
  // The literal text of the value; false when it has none.
  virtual bool ToConstString(bool decorate, String& text) const;
  virtual CompareCode CompareTo(const RTConst* other, bool strict) const;
  virtual int MakeHashCode() const;
  virtual int MakeWeight() const;

  enConstType getType() const { return m_kind; }
  bool IsNaN() const { return m_kind == ctNaN; }
  bool IsUndef() const { return m_kind == ctUndef; }
  // A value is any kind but not-a-constant and undefined.
  bool IsValue() const { return m_kind != ctNaN && m_kind != ctUndef; }
  bool IsBlock() const { return m_kind == ctBlock; }
  bool IsPointer() const { return m_kind == ctPointer; }
  bool IsAlias() const { return m_kind == ctAlias; }
  const PointerData& GetPointer() const { return m_pointer; }
  const AliasData& GetAlias() const { return m_alias; }
  const MemoryRepr& GetBlock() const { return m_block; }

  int HashCode() const;
  int Weight() const;

  bool IsUnique() const { return m_unique; }
  int RefCount() const { return m_refs; }
  RTConst* AddRef() {
    ++m_refs;
    return this;
  }
  void Release();

  // Takes over one reference of value and returns a reference to the pooled constant equal to it
  // (value itself when it is the first of its kind). Null stays null.
  static RTConst* MakeUnique(RTConst* value);
  // A new block value over an image, or a not-a-constant value when the image is invalid.
  static RTConst* CreateNew(const MemoryRepr& block);
  // References to the pooled not-a-constant and undefined values of the current constant pool's
  // language (base values when no pool exists).
  static RTConst* GetNaN();
  static RTConst* GetUndef();
  // Pooled constants alive in the process.
  static size_t PoolSize();

protected:
  // Changes the kind of a value that is not pooled (a language value becoming not-a-constant).
  void SetKind(enConstType kind) { m_kind = kind; }
  void SetPointer(const PointerData& p) { m_pointer = p; }

private:
  enConstType m_kind = ctNaN;
  PointerData m_pointer;
  AliasData m_alias;
  MemoryRepr m_block;
  int m_refs = 1;
  bool m_unique = false;
  mutable bool m_hashSet = false;
  mutable bool m_weightSet = false;
  mutable int m_hash = 0;
  mutable int m_weight = 0;
};

// Makes the constants of one language for the engine: the library's pool class over the size of
// its constants and its two prototypes (not-a-constant and undefined). The pool made last is the
// current one until it is destroyed; RTConst::GetNaN and GetUndef clone its prototypes.
class RTConstPoolBase {
public:
  RTConstPoolBase(size_t elementSize, const RTConst* nanPrototype, const RTConst* undefPrototype);
  RTConstPoolBase(const RTConstPoolBase&) = delete;
  RTConstPoolBase& operator=(const RTConstPoolBase&) = delete;
  virtual ~RTConstPoolBase();
  virtual RTConst* CreateByKind(enConstType kind) = 0;
  virtual RTConst* CreateFromLong(long n) = 0;
  virtual RTConst* CreateFromCNode(CNode* node) = 0;

  size_t ElementSize() const { return m_elementSize; }
  const RTConst* NaNPrototype() const { return m_nan; }
  const RTConst* UndefPrototype() const { return m_undef; }
  static RTConstPoolBase* Current();

private:
  size_t m_elementSize;
  const RTConst* m_nan;
  const RTConst* m_undef;
};

// The pool of a language's constant class T (constructible from a kind and from a long, with a
// static CreateFromCNode).
template <class T> class RTConstPool : public RTConstPoolBase {
public:
  RTConstPool(const T* nanPrototype, const T* undefPrototype)
      : RTConstPoolBase(sizeof(T), nanPrototype, undefPrototype) {}
  RTConst* CreateByKind(enConstType kind) override { return new T(kind); }
  RTConst* CreateFromLong(long n) override { return new T(n); }
  RTConst* CreateFromCNode(CNode* node) override { return T::CreateFromCNode(node); }
};

} // namespace krnl
