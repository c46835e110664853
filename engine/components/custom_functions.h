// The engine component's custom functions: each declared with its name,
// result type and parameter types in the component's Functions collection.
// The engine reads the declarations when it starts (260-byte records, see
// function_definition.h) and, when an expression calls one, has the
// component's OnCustomFunction compute it. Declarations change only while
// the engine is inactive.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/storage/function_definition.h"
#include "platform/db/collections.h"
#include "platform/db/field_types.h"

namespace engine {

class TDUVUZOFunction;
class TDUVUZOFunctionParams;
struct TFieldDefinition;

// A function's declaration holds at most this many parameters.
inline constexpr int MaxFunctionParams = static_cast<int>(TFunctionDefinition::MaxParams);
// The room of a custom function's value that is not a BLOB: 512 characters
// and a zero byte.
inline constexpr uint32_t CustomResultRoom = 513;

class TDUVUZOFunctionParam : public db::TCollectionItem {
public:
    explicit TDUVUZOFunctionParam(TDUVUZOFunctionParams *Collection);
    std::string ClassName() const override { return "TDUVUZOFunctionParam"; }
    db::TFieldType DataType() const { return FDataType; }
    void SetDataType(db::TFieldType Value);
    void Assign(const db::TPersistent &Source) override;

private:
    db::TFieldType FDataType = db::ftUnknown;
};

class TDUVUZOFunctionParams : public db::TCollection {
public:
    explicit TDUVUZOFunctionParams(TDUVUZOFunction *Owner) : FOwner(Owner) {}
    std::string ClassName() const override { return "TDUVUZOFunctionParams"; }
    TDUVUZOFunction *Owner() const { return FOwner; }
    TDUVUZOFunctionParam *Items(int Index) const {
        return static_cast<TDUVUZOFunctionParam *>(db::TCollection::Items(Index));
    }
    // A 65th parameter is refused: the declaration has room for 64.
    TDUVUZOFunctionParam *CreateFunctionParam(db::TFieldType DataType);
    // Same count and the same type at each position.
    bool IsEqual(const TDUVUZOFunctionParams &Value) const;
    void Assign(const db::TPersistent &Source) override;
    // The engine's check, through the function's collection.
    void CheckEngine() const;

protected:
    void AssignTo(db::TPersistent &Dest) const override;
    db::TCollectionItem *NewItem() override;

private:
    TDUVUZOFunction *FOwner;
};

class TDUVUZOFunctions;

class TDUVUZOFunction : public db::TCollectionItem {
public:
    explicit TDUVUZOFunction(TDUVUZOFunctions *Functions);
    ~TDUVUZOFunction() override;
    std::string ClassName() const override { return "TDUVUZOFunction"; }
    std::string DisplayName() const override;

    // Read and written through the first function of the collection with
    // the same name (itself while names are unique).
    const std::string &Name() const;
    void SetName(const std::string &Value);
    db::TFieldType ResultType() const;
    void SetResultType(db::TFieldType Value);
    TDUVUZOFunctionParams &Params() { return *FFunctionParams; }
    const TDUVUZOFunctionParams &Params() const { return *FFunctionParams; }
    void SetParams(const TDUVUZOFunctionParams &Value);
    void Assign(const db::TPersistent &Source) override;

    void CheckEngine() const;
    // The 260-byte declaration the engine keeps.
    void FillDefinition(TFunctionDefinition &Definition) const;

private:
    friend class TDUVUZOFunctions;
    TDUVUZOFunction &Ref() const;

    mutable TDUVUZOFunction *FFunctionRef = nullptr;
    std::string FName;
    db::TFieldType FResultType = db::ftUnknown;
    std::unique_ptr<TDUVUZOFunctionParams> FFunctionParams;
};

class TDUVUZOFunctions : public db::TCollection {
public:
    // Owner is the engine component whose activity locks the declarations.
    explicit TDUVUZOFunctions(db::TComponent *Owner) : FOwner(Owner) {}
    std::string ClassName() const override { return "TDUVUZOFunctions"; }
    db::TComponent *Owner() const { return FOwner; }
    TDUVUZOFunction *Items(int Index) const { return static_cast<TDUVUZOFunction *>(db::TCollection::Items(Index)); }
    TDUVUZOFunction *CreateFunction(db::TFieldType ResultType, const std::string &FunctionName);
    // Compared without regard to case; nil when none.
    TDUVUZOFunction *FindFunction(const std::string &Value) const;
    // Raises "Function '%s' not found".
    TDUVUZOFunction *FunctionByName(const std::string &Value) const;
    // Same count, and at each position the same name (exactly) and result
    // type; parameters are not compared.
    bool IsEqual(const TDUVUZOFunctions &Value) const;
    void Assign(const db::TPersistent &Source) override;
    // "Cannot perform this operation when the engine is active" while the
    // owning engine component is active.
    void CheckEngine() const;

protected:
    void AssignTo(db::TPersistent &Dest) const override;
    void Update(db::TCollectionItem *Item) override;
    db::TCollectionItem *NewItem() override { return new TDUVUZOFunction(this); }

private:
    db::TComponent *FOwner;
};

// The declarations for the engine: fills up to Room records and returns the
// count of functions. "No function result type for function '%s'" and
// "Function parameter data type missing for function '%s'" for types the
// engine has none of.
uint16_t FillFunctionDefinitions(const TDUVUZOFunctions &Functions, std::span<TFunctionDefinition> Room);

} // namespace engine
