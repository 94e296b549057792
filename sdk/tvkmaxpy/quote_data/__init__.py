"""The quote base layer: records and enumerations, the script-facing facade, status codes,
the quote objects' base class and the REST client of a market's quote service."""
