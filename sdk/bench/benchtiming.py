"""Timing shared by the sdk/bench scripts."""
import timeit


def best_pair(ours, peer, repeat, number):
    """Best time per call of each, measured in alternation so load on the machine hits both."""
    times = {ours: [], peer: []}
    for _ in range(repeat):
        for statement in (ours, peer):
            times[statement].append(timeit.timeit(statement, number=number) / number)
    return min(times[ours]), min(times[peer])
