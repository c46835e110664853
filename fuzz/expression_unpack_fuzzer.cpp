// Feeds arbitrary bytes to the unpacker of expression trees, as a server
// receives them from a client, in both kind numberings. Whatever it accepts
// must walk, copy, write as text and pack back to the same tree.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/expressions/expression_tree.h"
#include "engine/expressions/packed_tree.h"
#include "engine/storage/errors/engine_error.h"

using namespace engine;

namespace {
void Check(bool ok) {
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    for (bool legacy : {false, true}) {
        TExpToken *raw = nullptr;
        std::size_t read = 0;
        try {
            read = UnpackExpression(data, size, raw, DUVUZO_REMOTEINVREQUEST, legacy);
        } catch (const EDUVUZOEngineError &) {
            Check(raw == nullptr);
            continue;
        }
        Check(read <= size);
        TExpTree tree(raw);
        if (!tree)
            continue;
        if (legacy)
            FromLegacyTokenTypes(tree.get());
        ExpressionToText(tree.get());
        FindFirstField(tree.get());
        FindLastToken(tree.get());
        ContainsAggregate(tree.get());
        TExpTree copy(CopyExpression(tree.get()));
        Check(ExpressionsEqual(tree.get(), copy.get()));

        std::vector<std::uint8_t> packed;
        PackExpression(copy.get(), packed);
        TExpToken *back = nullptr;
        Check(UnpackExpression(packed.data(), packed.size(), back) == packed.size());
        TExpTree owned(back);
        Check(ExpressionsEqual(tree.get(), owned.get()));
    }
    return 0;
}
