"""The quote source knows which destinations it streams, exactly those it has a payload for: the
feed refuses a SUBSCRIBE of any other when `refuse_unknown` is set."""
import pytest

from simulator.contract_tables import ContractTables
from simulator.market import Market
from simulator.quote_stream import STREAMED_INDICES, QuoteStream


@pytest.fixture(scope="module")
def stream():
    market = Market(tw_count=30, us_count=6)
    return QuoteStream(market, ContractTables(market))


def destinations(stream):
    tw, us = stream.market.tw_stocks[0].code, stream.market.us_stocks[0].code
    index = next(iter(STREAMED_INDICES))
    month = stream.contracts.future_contract("TXF")[1]
    return [
        ("tw", "/topic/stock0." + tw), ("tw", "/topic/stock1.%s.Odd" % tw), ("tw", "/topic/quote." + tw),
        ("tw", "/topic/securitiesIndex0." + index), ("tw", "/topic/stock0.0000"),
        ("tw", "/topic/securitiesIndex0.NOPE"), ("tw", "/topic/other." + tw),
        ("us", "/topic/snapshot." + us), ("us", "/topic/rthQuote." + us), ("us", "/topic/snapshot.NOSUCH"),
        ("fut", "/topic/futures.current.TXF"), ("fut", "/topic/best5." + month), ("fut", "/topic/futures.TXF"),
        ("fut", "/topic/futures.current.ZZZ"), ("fut", "/topic/futures.current." + month),
        ("xx", "/topic/stock0." + tw),
    ]


def test_a_destination_is_known_exactly_when_the_source_has_a_payload_for_it(stream):
    for market, destination in destinations(stream):
        assert stream.knows(market, destination) == (stream.payload(market, destination) is not None), destination
    known = [d for d in destinations(stream) if stream.knows(*d)]
    # A stock's three topics and a streamed index, a US stock's two, the futures' current and month topics.
    assert [destination for _, destination in known] == [
        destination for _, destination in destinations(stream)[:4] + destinations(stream)[7:9]
        + destinations(stream)[10:12]]
