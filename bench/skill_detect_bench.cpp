// The six skill-context detection patterns over a 1 MiB prompt that holds none
// of their keywords but many of the words that open their bounded
// repetitions, so every start is tried and fails: the slowest prompt a user
// can send. The budget is 50 ms per prompt.
#include <benchmark/benchmark.h>

#include <string>

#include "executors/prompt/skill_context.h"

namespace {

std::string keyword_free_prompt() {
  const std::string piece =
      "Please make the build faster, then write the release notes and connect the CI runner. "
      "请创建发布说明并集成测试流程，然后对接部署。ビルドを速くして、作成した文書を確認してください。"
      "빌드를 빠르게 만들고 문서를 작성해 주세요. Hacer la compilación y construir el informe. "
      "Faire le rapport et connecter le serveur.\n";
  std::string out;
  while (out.size() < (1u << 20)) out += piece;
  return out;
}

void BM_DetectSkillContextFlags(benchmark::State& state) {
  const std::string prompt = keyword_free_prompt();
  if (zq::executors::detect_skill_context_flags(prompt) != zq::executors::SkillContextFlags{}) {
    state.SkipWithError("the prompt matched a pattern");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(zq::executors::detect_skill_context_flags(prompt));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * prompt.size()));
}
BENCHMARK(BM_DetectSkillContextFlags)->Unit(benchmark::kMillisecond);

}  // namespace
