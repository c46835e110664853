/*
 * Builds the configurations, the ordering and the seeded stream of operations for the randomised
 * index tests. A caller asks the driver for the next operation against the current model, runs it
 * on the tree, and then applies it to the model, whose size steers the following draw. The draws
 * form one sequence: the same seed and the same model sizes give the same operations, so adding,
 * dropping or reordering a draw changes everything drawn after it.
 */
#include "tree_model.h"

#include <algorithm>

namespace engine::testing {

namespace {

IndexShape Index(std::vector<uint16_t> Fields, bool Unique, uint8_t Compression = icNone,
                 std::vector<bool> Descending = {}, bool CaseInsensitive = false, bool NoStatistics = false) {
    return {.Fields = std::move(Fields),
            .Descending = std::move(Descending),
            .Unique = Unique,
            .CaseInsensitive = CaseInsensitive,
            .Compression = Compression,
            .NoStatistics = NoStatistics};
}

// The tested index goes second, behind the unique index on the code; TestedIndex counts on that
// position.
TreeShape Shape(int32_t PageSize, uint16_t NameLength, IndexShape Tested, int32_t LocaleID = 0) {
    return {.PageSize = PageSize,
            .NameLength = NameLength,
            .LocaleID = LocaleID,
            .Indexes = {Index({CodeField}, true), std::move(Tested)}};
}

// NULL sorts before text: with only A missing the result is 0 - 1 = -1, and two NULLs are equal.
// The result is reduced to -1, 0 or 1, so the caller can negate it for a descending field.
int Compare(const std::optional<std::string> &A, const std::optional<std::string> &B, bool Upper) {
    if (!A || !B)
        return int(bool(A)) - int(bool(B));
    std::string a = *A, b = *B;
    if (Upper) {
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        for (char &c : a)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char &c : b)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const int result = a.compare(b);
    return (result > 0) - (result < 0);
}

} // namespace

// Unique configurations need a small space of values, because the test demands refused duplicates.
// In the first one the one-character names give only 10 names times 8 codes, 80 pairs, against a
// peak of 1500 keys.
std::vector<ModelConfig> ModelConfigs() {
    return {
        {.Name = "UniqueNameAndCode1024",
         .Shape = Shape(1024, 60, Index({NameField, CodeField}, true)),
         .Peak = 1500,
         .Seed = 11,
         .MaxNameChars = 3,
         .CodeRange = 8},
        {.Name = "CodeScoreAndName1024",
         .Shape = Shape(1024, 60, Index({CodeField, ScoreField, NameField}, true, icNone, {false, true, false})),
         .Peak = 1500,
         .Seed = 30,
         .MaxNameChars = 2,
         .CodeRange = 40},
        {.Name = "NonUniqueName4096",
         .Shape = Shape(4096, 150, Index({NameField}, false)),
         .Peak = 2000,
         .Seed = 13,
         .MaxNameChars = 3,
         .Nulls = true},
        {.Name = "Descending16384",
         .Shape = Shape(16384, 1000, Index({NameField, CodeField}, false, icNone, {true, false})),
         .Peak = 1500,
         .Seed = 14,
         .MaxNameChars = 3,
         .CodeRange = 5},
        {.Name = "CaseInsensitiveLocale4096",
         .Shape = Shape(4096, 300, Index({NameField}, false, icNone, {}, true), 1046),
         .Peak = 1500,
         .Seed = 15,
         .Alphabet = "abcABC01",
         .MaxNameChars = 4},
        {.Name = "FullCompression1024",
         .Shape = Shape(1024, 200, Index({NameField}, false, icFull)),
         .Peak = 1500,
         .Seed = 16,
         .MaxNameChars = 8},
        {.Name = "DuplicateByteUnique1024",
         .Shape = Shape(1024, 100, Index({NameField, CodeField}, true, icDuplicateByte)),
         .Peak = 1500,
         .Seed = 17,
         .MaxNameChars = 5,
         .CodeRange = 50},
        {.Name = "TrailingByte1024",
         .Shape = Shape(1024, 150, Index({NameField}, false, icTrailingByte)),
         .Peak = 1500,
         .Seed = 18,
         .MaxNameChars = 120,
         .Nulls = true},
        {.Name = "SizeLimitUnique1024",
         .Shape = Shape(1024, 335, Index({NameField}, true)),
         .Peak = 300,
         .Seed = 19,
         .MaxNameChars = 6},
        {.Name = "SizeLimitNonUnique16384",
         .Shape = Shape(16384, 4104, Index({NameField}, false)),
         .Peak = 300,
         .Seed = 23,
         .MaxNameChars = 3},
        {.Name = "NoStatistics1024",
         .Shape = Shape(1024, 60, Index({NameField}, false, icNone, {}, false, true)),
         .Peak = 1500,
         .Seed = 21,
         .MaxNameChars = 3},
    };
}

void PrintTo(const ModelConfig &Config, std::ostream *Out) {
    *Out << Config.Name;
}

// ModelOrder keeps the address of this index, so the configuration must outlive a model ordered by
// it.
const IndexShape &TestedIndex(const ModelConfig &Config) {
    return Config.Shape.Indexes[1];
}

// Equal values compare false both ways. The multimap then keeps them in insertion order, which is
// also record ID order, since the driver's IDs only grow.
bool ModelOrder::operator()(const RowValues &A, const RowValues &B) const {
    for (size_t i = 0; i < FIndex->Fields.size(); ++i) {
        int result = 0;
        switch (FIndex->Fields[i]) {
        case CodeField:
            // Comparing instead of subtracting cannot overflow for codes far apart.
            result = (A.Code > B.Code) - (A.Code < B.Code);
            break;
        case NameField:
            result = Compare(A.Name, B.Name, FIndex->CaseInsensitive);
            break;
        case ScoreField:
            result = (A.Score > B.Score) - (A.Score < B.Score);
            break;
        default:
            break;
        }
        // Descending may be shorter than Fields; a field without a flag is ascending. Negating the
        // whole result also moves NULL to the end of a descending field.
        if (i < FIndex->Descending.size() && FIndex->Descending[i])
            result = -result;
        if (result != 0)
            return result < 0;
    }
    return false;
}

// FConfig is a reference, so the configuration must live as long as the driver.
ModelDriver::ModelDriver(const ModelConfig &Config) : FConfig(Config), FRandom(Config.Seed) {}

RowValues ModelDriver::DrawValues() {
    RowValues values;
    // A CodeRange of 8 gives 0 to 7, less 4: codes from -4 to 3, so both signs occur.
    values.Code = static_cast<int32_t>(FRandom() % uint32_t(FConfig.CodeRange)) - FConfig.CodeRange / 2;
    // Scores are eighths from -125 to 125, which a double holds exactly, so equal draws are equal
    // keys.
    values.Score = double(int32_t(FRandom() % 2001) - 1000) / 8;
    // Without Nulls the second draw is skipped, so the flag itself changes the sequence.
    if (FConfig.Nulls && FRandom() % 16 == 0)
        return values;
    const int32_t room = FConfig.Shape.NameLength;
    // Now and then a name as long as the field takes.
    int32_t length = 1 + int32_t(FRandom() % uint32_t(FConfig.MaxNameChars));
    // With a NameLength of 60 this gives 58, 59 or 60 characters, on either side of the limit's
    // last bytes.
    if (FRandom() % 32 == 0)
        length = room - int32_t(FRandom() % 3);
    std::string name;
    for (int32_t i = 0; i < std::min(length, room); ++i)
        name += FConfig.Alphabet[FRandom() % FConfig.Alphabet.size()];
    values.Name = name;
    return values;
}

ModelOperation ModelDriver::Next(const Model &Current) {
    const int32_t size = static_cast<int32_t>(Current.size());
    if (FPhase == 0 && size >= FConfig.Peak)
        FPhase = 1;
    // An empty model ends the run only while shrinking. While growing it forces an insert below,
    // as there is nothing to delete.
    if (FPhase == 1 && size == 0) {
        FPhase = 2;
        // This operation is a placeholder; the caller has to ask Done before using it.
        return {};
    }
    // Growth: four inserts to one delete; shrinking: the other way round.
    const bool insert = size == 0 || (FRandom() % 5 < 4) == (FPhase == 0);
    ModelOperation operation;
    operation.Insert = insert;
    if (insert) {
        operation.Values = DrawValues();
        // A refused insert uses up its ID too, so IDs may have gaps but never repeat.
        operation.Entry.RecordID = ++FLastID;
        operation.Entry.RecordNumber = 1 + int32_t(FRandom() % uint32_t(Records));
    } else {
        operation.Victim = FRandom() % uint32_t(size);
    }
    return operation;
}

bool ModelDriver::Refused(const Model &Current, const ModelOperation &Operation) const {
    return Operation.Insert && TestedIndex(FConfig).Unique && Current.count(Operation.Values) > 0;
}

void ModelDriver::Apply(Model &Current, const ModelOperation &Operation) const {
    if (Operation.Insert) {
        if (!Refused(Current, Operation))
            Current.emplace(Operation.Values, Operation.Entry);
        return;
    }
    // Victim is a position in index order and holds only for the model it was drawn against.
    Current.erase(std::next(Current.begin(), std::ptrdiff_t(Operation.Victim)));
}

} // namespace engine::testing
