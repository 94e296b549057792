"""The quote source names exactly the topics the feed refuses: a topic of a market whose symbol the
market does not have; any other destination is left open to published messages."""
import pytest

from simulator.contract_tables import ContractTables
from simulator.market import Market
from simulator.quote_stream import STREAMED_INDICES, QuoteStream


@pytest.fixture(scope="module")
def stream():
    market = Market(tw_count=30, us_count=6)
    return QuoteStream(market, ContractTables(market))


def test_only_a_topic_naming_a_missing_instrument_is_refused(stream):
    tw, us = stream.market.tw_stocks[0].code, stream.market.us_stocks[0].code
    index = next(iter(STREAMED_INDICES))
    month = stream.contracts.future_contract("TXF")[1]
    cases = [
        ("tw", "/topic/stock0." + tw, False), ("tw", "/topic/stock1.%s.Odd" % tw, False),
        ("tw", "/topic/quote." + tw, False), ("tw", "/topic/securitiesIndex0." + index, False),
        ("tw", "/topic/stock0.0000", True), ("tw", "/topic/securitiesIndex0.NOPE", True),
        ("tw", "/topic/other." + tw, False),
        ("us", "/topic/snapshot." + us, False), ("us", "/topic/rthQuote." + us, False),
        ("us", "/topic/snapshot.NOSUCH", True),
        ("fut", "/topic/futures.current.TXF", False), ("fut", "/topic/best5." + month, False),
        ("fut", "/topic/futures.TXF", True), ("fut", "/topic/futures.current.ZZZ", True),
        ("fut", "/topic/futures.current." + month, True),
        ("xx", "/topic/stock0." + tw, False),
    ]
    for market, destination, refused in cases:
        assert stream.names_no_instrument(market, destination) == refused, (market, destination)
        if refused:
            assert stream.payload(market, destination) is None, destination
