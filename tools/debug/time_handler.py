# Times the sample handler through GDB with the DWT cycle counter, as on a board behind a probe:
# cycles from the handler's first instruction to the first instruction after its exception
# return, over N samples. Works against the virtual board (morvane-run --gdb) and a real board
# behind OpenOCD alike; on the virtual board it also reads the cycle model's own count
# (`monitor cycles`) across the same span. Run by tools/debug/morvane-time-handler.
#
# Expects: the image's symbols loaded, GDB connected and the core halted, and the convenience
# variables of debug_registers.gdb ($DEMCR, $DWT_CYCCNT, ...) defined.
import gdb


def variable(name):
    value = gdb.convenience_variable(name)
    if value is None:
        raise gdb.GdbError(name + " is not set: source build/host/debug_registers.gdb first")
    return int(value)


def read_word(address):
    return int(gdb.parse_and_eval("*(unsigned int *) %d" % address)) & 0xFFFFFFFF


def write_word(address, value):
    gdb.execute("set var *(unsigned int *) %d = %d" % (address, value), to_string=True)


def model_cycles():
    """The cycle model's count on the virtual board; None on a real board's probe."""
    try:
        text = gdb.execute("monitor cycles", to_string=True)
    except gdb.error:
        return None
    if not text.startswith("model cycles: "):
        return None
    return int(text.split(":")[1])


def spread(values):
    ordered = sorted(values)
    return ordered[0], ordered[len(ordered) // 2], ordered[-1]


class TimeHandler(gdb.Command):
    """time-handler N: cycles of the sample handler from entry to return over N samples."""

    def __init__(self):
        super().__init__("time-handler", gdb.COMMAND_USER)

    def invoke(self, argument, from_tty):
        samples = int(argument or "100")
        if samples < 1:
            raise gdb.GdbError("time-handler: the number of samples must be at least 1")
        # The counter runs only with trace enabled (DEMCR.TRCENA) and CYCCNTENA; TIM5 is frozen
        # while the core is halted, so no sample falls due during a stop and the handler's
        # return is not tail-chained into the next one.
        write_word(variable("DEMCR"), read_word(variable("DEMCR")) | variable("DEMCR_TRCENA"))
        ctrl = variable("DWT_CTRL")
        write_word(ctrl, read_word(ctrl) | variable("DWT_CTRL_CYCCNTENA"))
        freeze = variable("DBGMCU_APB1FZ")
        write_word(freeze, read_word(freeze) | variable("DBGMCU_APB1FZ_DBG_TIM5_STOP"))
        cyccnt = variable("DWT_CYCCNT")
        entry = gdb.Breakpoint("*ADC_IRQHandler", type=gdb.BP_HARDWARE_BREAKPOINT, internal=True)
        measured, modelled = [], []
        for _ in range(samples):
            gdb.execute("continue", to_string=True)
            start, model_start = read_word(cyccnt), model_cycles()
            # The exception frame's return address: the first thread instruction after it.
            back = read_word(int(gdb.parse_and_eval("$sp")) + 24)
            gdb.execute("tbreak *%d" % back, to_string=True)
            gdb.execute("continue", to_string=True)
            measured.append((read_word(cyccnt) - start) & 0xFFFFFFFF)
            model_end = model_cycles()
            if model_start is not None and model_end is not None:
                modelled.append(model_end - model_start)
        entry.delete()
        print("ADC_IRQHandler, %d samples, cycles from entry to return:" % samples)
        print("  DWT_CYCCNT          min %d  median %d  max %d" % spread(measured))
        if modelled:
            print("  cycle model         min %d  median %d  max %d" % spread(modelled))


TimeHandler()
