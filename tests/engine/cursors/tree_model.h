// A model of one index for the randomised tests: the keys' values in a
// std::multimap ordered by the values themselves (not by key bytes), each
// with the record ID and record number the tree holds for it, and the
// operations a seed draws against it. The kill test's child and parent draw
// the same operations from the same seed.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tree_fixture.h"

namespace engine::testing {

struct ModelConfig {
    const char *Name;
    TreeShape Shape;
    // Keys the growth aims at before everything is deleted again.
    int32_t Peak;
    uint32_t Seed;
    // Names are drawn from these characters, 1 to MaxNameChars of them (a
    // few as long as the field allows).
    std::string Alphabet = "ABCDEF0123";
    int32_t MaxNameChars = 6;
    bool Nulls = false;
    int32_t CodeRange = 100000;
};

// Test names show a configuration by its name.
void PrintTo(const ModelConfig &Config, std::ostream *Out);

// The index under test is the table's index 1 (index 0 is unique on the
// code).
const IndexShape &TestedIndex(const ModelConfig &Config);

// Orders values as the index does: field by field, NULL first, a name
// upper-cased for a case-insensitive index, a descending field reversed.
class ModelOrder {
public:
    explicit ModelOrder(const IndexShape &Index) : FIndex(&Index) {}
    bool operator()(const RowValues &A, const RowValues &B) const;

private:
    const IndexShape *FIndex;
};

struct ModelEntry {
    int32_t RecordID = 0;
    int32_t RecordNumber = 0;
};

using Model = std::multimap<RowValues, ModelEntry, ModelOrder>;

struct ModelOperation {
    bool Insert = true;
    RowValues Values{};
    ModelEntry Entry{};
    // A delete takes the model's entry at this position.
    size_t Victim = 0;
};

// Draws the operations of a configuration against its model: a growth to
// the peak, mostly inserts, then mostly deletes down to empty. An insert
// whose values a unique index already holds is drawn as such (the tree must
// refuse it).
class ModelDriver {
public:
    explicit ModelDriver(const ModelConfig &Config);
    bool Done() const { return FPhase == 2; }
    // The next operation, not yet applied to the model.
    ModelOperation Next(const Model &Current);
    // A unique index holds values equal to an insert's.
    bool Refused(const Model &Current, const ModelOperation &Operation) const;
    // Applies an operation the tree took.
    void Apply(Model &Current, const ModelOperation &Operation) const;
    // The record slots the drawn record numbers use.
    static constexpr int32_t Records = 64;

private:
    RowValues DrawValues();

    const ModelConfig &FConfig;
    std::mt19937 FRandom;
    int FPhase = 0;
    int32_t FLastID = 0;
};

std::vector<ModelConfig> ModelConfigs();

} // namespace engine::testing
