// A plan drawn from the Mermaid text the API writes for it. The diagram
// library is large: this module, and the library with it, load only when a
// plan's screen shows its diagram. The library runs in its strict mode,
// which encodes node titles and keeps scripts and links out of the drawing.
import { useQuery } from '@tanstack/react-query';
import mermaid from 'mermaid';
import { useEffect, useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { planningApi } from '../../api/planning';

// Set before each drawing, so a diagram follows the theme of the moment.
function setUp(dark: boolean): void {
  mermaid.initialize({
    startOnLoad: false,
    securityLevel: 'strict',
    theme: dark ? 'dark' : 'default',
  });
}

interface Props {
  planId: string;
  title: string;
  format: 'flowchart' | 'mindmap';
  // Changes whenever the plan does, so the drawing follows it.
  version: string;
}

export default function PlanDiagram({ planId, title, format, version }: Props) {
  const { t } = useTranslation();
  const id = useId().replace(/[^a-zA-Z0-9]/g, '');
  const box = useRef<HTMLDivElement>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [drawn, setDrawn] = useState(false);
  const text = useQuery({ queryKey: ['plan-mermaid', planId, format, version], queryFn: () => planningApi.mermaid(planId, format) });

  useEffect(() => {
    if (!text.data) return;
    let current = true;
    setUp(document.documentElement.dataset.theme === 'dark');
    mermaid
      .render(`plan-diagram-${id}`, text.data)
      .then(({ svg }) => {
        if (!current || !box.current) return;
        box.current.innerHTML = svg;
        box.current.querySelector('svg')?.setAttribute('aria-hidden', 'true');
        setFailure(null);
        setDrawn(true);
      })
      .catch((e: unknown) => current && setFailure(e instanceof Error ? e.message : String(e)));
    return () => {
      current = false;
    };
  }, [text.data, id]);

  return (
    <figure className="plan-diagram" aria-busy={!drawn && !failure}>
      <div ref={box} role="img" aria-label={t('planning.plan.diagramOf', { title })} />
      {!drawn && !failure && <p className="hint">{t('planning.plan.drawing')}</p>}
      {failure && (
        <p className="form-error" role="alert">
          {t('planning.plan.drawFailed', { reason: failure })}
        </p>
      )}
      {text.data && (
        <details>
          <summary>Mermaid</summary>
          <pre className="entry-output" tabIndex={0}>{text.data}</pre>
        </details>
      )}
    </figure>
  );
}
