/*
 * Drives a decoder with a scripted source and sink that log their calls. The callbacks are plain
 * function pointers and carry no context, so script, record and counters are shared file-level
 * variables, which RunExchange resets before each decode; decodes therefore must not overlap.
 */
#include "lzhuf_exchange.h"

#include "runtime/proceed.h"

#include <stdexcept>

namespace {

const ExchangeScript* Script;
ExchangeRecord Record;
std::size_t Reads;
std::size_t NextStreamByte;

void ScriptedSource(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& delivered)
{
    std::size_t call = Reads++;
    if (count != 1)
        throw std::logic_error("source asked for more than one byte");
    // Thrown before the call is logged, so Record holds only the calls that completed.
    if (call == Script->ThrowAtRead)
        throw ThrownByCallback{};
    *buffer = 0xA5;  // what an undelivered byte leaves behind must not matter
    if (call >= Script->StopAtRead) {
        Proceed = 0;
        delivered = 0;
    } else if (NextStreamByte < Script->Stream.size()) {
        *buffer = Script->Stream[NextStreamByte++];
        delivered = 1;
    } else {
        delivered = Script->DeliveredPastEnd;
    }
    Record.Calls.push_back({true, delivered == 1 ? *buffer : -1});
}

void ScriptedSink(const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& taken)
{
    // Each call adds one byte, so the output size is this call's index, from 0.
    std::size_t call = Record.Output.size();
    if (count != 1)
        throw std::logic_error("sink given more than one byte");
    if (call == Script->ThrowAtWrite)
        throw ThrownByCallback{};
    if (call == Script->ClearProceedAtWrite)
        Proceed = 0;
    Record.Output.push_back(*buffer);
    Record.Calls.push_back({false, *buffer});
    taken = 1;
}

}  // namespace

ExchangeRecord RunExchange(Expander expand, const ExchangeScript& script, std::int32_t expandedSize)
{
    Script = &script;
    Record = {};
    Reads = 0;
    NextStreamByte = 0;
    Proceed = 1;
    expand(expandedSize, ScriptedSource, ScriptedSink);
    // Returns a copy; Record itself stays for LastExchange, which also serves when expand throws.
    return Record;
}

const ExchangeRecord& LastExchange()
{
    return Record;
}
