import { render } from 'preact';
import './styles.css';
import { installLinkOpener } from './linkOpener';
import { AppRoot } from './views/AppRoot';

installLinkOpener();
render(<AppRoot />, document.getElementById('root')!);
