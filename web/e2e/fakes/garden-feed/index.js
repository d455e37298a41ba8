// The skill tool a "feed" signal monitor is scanned with: two items, each
// suggesting a severity that the monitor's rules may replace.
module.exports.register = (api) => {
  api.registerTool({
    name: 'scan_feed',
    description: 'Lists what the garden feed holds.',
    execute: async () => ({
      results: [
        {
          event_type: 'pest',
          source_ref: 'feed-1',
          title: 'Aphids on the roses',
          body: 'Seen under the leaves of the climbing rose.',
          metadata_json: '{}',
          suggested_severity: 'info',
        },
        {
          event_type: 'harvest',
          source_ref: 'feed-2',
          title: 'Tomatoes ripe',
          metadata_json: '{}',
          suggested_severity: 'low',
        },
      ],
    }),
  });
};
