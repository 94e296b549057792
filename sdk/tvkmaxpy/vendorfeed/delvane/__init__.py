"""Delvane market-data client: Taiwan stock quotes from the vendor's quote channels.

The package speaks the channels' line-delimited JSON protocol over TLS itself
(see `dv_client`); no native library is loaded.

Modules:
- `dv_client`: `DVMarketDataClient`, `Event`, `DEFAULT_QUEUE_SIZE`;
- `dv_quotedata`: the market-data record `DVMarketData` and `DVDataType`;
- `dv_logger`: `write_log` and `LoggingType`;
- `dv_status`: `DVEventCode` and `DVRespondCode`;
- `dv_subscription_rule`: `subscription_rules`, the account's rules per exchange.
"""
