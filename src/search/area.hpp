#pragma once
// The search area's entry in the areas table (host/areas.cpp): the vector stores' cache and
// locks, the memory store's folder, the text embedder, the note indexing schedule, and the
// embedding migration at start.

#include "app/area.hpp"

namespace vellumora::search {

// Registers the VectorStores every vector store of the program is opened through, MemoryState,
// then TextEmbedding (the installed embedding model is looked for in the
// resources folder's "embeddings" when it holds a model.onnx, else in the development tree's;
// downloaded models in the data folder's "models"), then the NoteIndexer, also as the library's
// media::NoteMaintenance, then the SearchIndexUpkeep of global search.
[[nodiscard]] Result<void> install(AreaContext& ctx);
// Starts the embedding migration of the three vector stores as blocking work of the start, so a
// short run waits for it (and asks it to stop) before it exits.
[[nodiscard]] Result<void> start(AreaContext& ctx);

}  // namespace vellumora::search
